#include "components/direct_bit_map.h"

#include <algorithm>

namespace quire {

DirectBitMap::DirectBitMap(uint32_t size_bytes, int weight)
    : storage_(static_cast<size_t>(size_bytes / 2) * sizeof(uint16_t)),
      cells_(storage_.as<uint16_t>()),
      row_(cells_),
      current_(cells_),
      input_weight_(weight),
      entry_count_(static_cast<int32_t>(size_bytes / 2)) {
  std::fill(cells_, cells_ + entry_count_, uint16_t{0x8000});
}

}  // namespace quire
