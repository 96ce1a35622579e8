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
  reset();
}

void DirectBitMap::reset() {
  // Four cells at a time: the pattern reads the same in either byte order.
  std::fill_n(storage_.as<uint64_t>(), storage_.size() / sizeof(uint64_t), uint64_t{0x8000800080008000});
  row_ = cells_;
  current_ = cells_;
}

}  // namespace quire
