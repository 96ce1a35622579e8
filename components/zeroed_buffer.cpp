#include "components/zeroed_buffer.h"

#include "platform/zeroed_memory.h"

namespace quire {

ZeroedBuffer::ZeroedBuffer(size_t bytes) : size_(bytes) {
  if (bytes == 0) return;
  data_ = static_cast<uint8_t*>(platform::map_zeroed(bytes));
  if (data_ == nullptr) throw std::bad_alloc();
}

ZeroedBuffer::~ZeroedBuffer() {
  if (data_ != nullptr) platform::unmap_zeroed(data_, size_);
}

}  // namespace quire
