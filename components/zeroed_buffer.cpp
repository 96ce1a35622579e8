#include "components/zeroed_buffer.h"

#include <cstring>

#include "platform/zeroed_memory.h"

namespace quire {

ZeroedBuffer::ZeroedBuffer(size_t bytes) : size_(bytes) {
  if (bytes == 0) return;
  data_ = static_cast<uint8_t*>(platform::map_zeroed(bytes));
  if (data_ == nullptr) throw MemoryRefused(bytes);
}

void ZeroedBuffer::clear() {
  // Small buffers are quicker to write than to give back and fault in again.
  constexpr size_t kRezeroFrom = size_t{1} << 20;
  if (size_ >= kRezeroFrom && platform::rezero(data_, size_)) return;
  if (size_ != 0) std::memset(data_, 0, size_);
}

ZeroedBuffer::~ZeroedBuffer() {
  if (data_ != nullptr) platform::unmap_zeroed(data_, size_);
}

}  // namespace quire
