#include "platform/zeroed_memory.h"

#include <windows.h>

namespace quire::platform {

namespace {

constexpr size_t kLargePageThreshold = size_t{4} << 20;

// Large pages need a privilege that only an administrator grants; this asks
// for them and takes plain pages when refused, never raising a privilege.
void* map_large(size_t bytes) {
  const size_t large = GetLargePageMinimum();
  if (large == 0 || bytes < kLargePageThreshold) return nullptr;
  const size_t rounded = (bytes + large - 1) / large * large;
  return VirtualAlloc(nullptr, rounded, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES, PAGE_READWRITE);
}

}  // namespace

void* map_zeroed(size_t bytes) {
  if (void* p = map_large(bytes)) return p;
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void unmap_zeroed(void* memory, size_t) { VirtualFree(memory, 0, MEM_RELEASE); }

bool rezero(void*, size_t) { return false; }  // large pages cannot be decommitted: zeroed by the caller

}  // namespace quire::platform
