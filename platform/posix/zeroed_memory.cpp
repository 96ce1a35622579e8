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

bool rezero(void* memory, size_t bytes) {
#if defined(__linux__) && defined(MADV_DONTNEED)
  // Private anonymous pages given back read as zeros on Linux. Huge pages off
  // first: each page touched later would otherwise be zeroed 2 MiB at a time.
#ifdef MADV_NOHUGEPAGE
  madvise(memory, bytes, MADV_NOHUGEPAGE);
#endif
  return madvise(memory, bytes, MADV_DONTNEED) == 0;
#else
  (void)memory;
  (void)bytes;
  return false;
#endif
}

}  // namespace quire::platform
