#include "components/zeroed_buffer.h"

#include <sys/mman.h>

namespace quire {

namespace {
constexpr size_t kHugePageThreshold = size_t{4} << 20;
}

ZeroedBuffer::ZeroedBuffer(size_t bytes) : size_(bytes) {
  if (bytes == 0) return;
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  if (bytes >= kHugePageThreshold) madvise(p, bytes, MADV_HUGEPAGE);  // best effort
#endif
  data_ = static_cast<uint8_t*>(p);
}

ZeroedBuffer::~ZeroedBuffer() {
  if (data_ != nullptr) munmap(data_, size_);
}

}  // namespace quire
