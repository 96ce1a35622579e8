#pragma once
// The second stream is coded in an alphabet where eleven pairs of byte values
// are swapped (punctuation in the places of capitals and back); this undoes it.
#include <cstddef>
#include <cstdint>

namespace quire {

// The swap applied to one byte; its own inverse.
constexpr uint8_t remap_byte(uint8_t v) {
  int r = v;
  if (r >= 123 && r <= 126) {
    r -= 43;
  } else if (r >= 80 && r <= 83) {
    r += 43;
  } else if ((r >= 58 && r <= 63) || (r >= 74 && r <= 79)) {
    r ^= 112;
  }
  if (r == 88 || r == 96) r ^= 56;
  return static_cast<uint8_t>(r);
}

// Applies the swap to buffer[0 .. length - 1] in place.
void undo_byte_remap(uint8_t* buffer, size_t length);

}  // namespace quire
