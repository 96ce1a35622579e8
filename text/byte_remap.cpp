/*
 * Maps a whole buffer through a 256-entry table filled at compile time from remap_byte.
 */
#include "text/byte_remap.h"

#include <array>

namespace quire {

namespace {

constexpr std::array<uint8_t, 256> make_remap_table() {
  std::array<uint8_t, 256> table{};
  // The counter is an int because a uint8_t could never reach 256.
  for (int v = 0; v < 256; ++v) table[v] = remap_byte(static_cast<uint8_t>(v));
  return table;
}

constexpr std::array<uint8_t, 256> kRemapTable = make_remap_table();

}  // namespace

void undo_byte_remap(uint8_t* buffer, size_t length) {
  for (size_t i = 0; i < length; ++i) buffer[i] = kRemapTable[buffer[i]];
}

}  // namespace quire
