#include "platform/zeroed_memory.h"

#include <sys/mman.h>

namespace quire::platform {

namespace {
constexpr size_t kHugePageThreshold = size_t{4} << 20;
}

void* map_zeroed(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  if (bytes >= kHugePageThreshold) madvise(p, bytes, MADV_HUGEPAGE);  // best effort
#endif
  return p;
}

void unmap_zeroed(void* memory, size_t bytes) { munmap(memory, bytes); }

}  // namespace quire::platform
