/*
 * Words the message for a failed allocation, with the refused block's size when the exception
 * carries one.
 */
#include "driver/memory_shortage.h"

#include "components/zeroed_buffer.h"

namespace quire {

namespace {

std::string block_size(size_t bytes) {
  constexpr size_t kMiB = size_t{1} << 20;
  if (bytes < kMiB) return std::to_string(bytes) + " bytes";
  // Adding half a MiB first rounds to the nearest: 1572864 bytes, one and a half, gives 2 MiB.
  return std::to_string((bytes + kMiB / 2) / kMiB) + " MiB";
}

}  // namespace

std::string memory_shortage(const std::string& work, const std::bad_alloc& refused) {
  const auto* block = dynamic_cast<const MemoryRefused*>(&refused);
  const std::string what = block != nullptr ? "a block of " + block_size(block->bytes()) : "a block of memory";
  return "not enough memory: " + work + " needs about " + std::to_string(kModelMemoryMiB) + " MiB (" + what +
         " could not be had)";
}

}  // namespace quire
