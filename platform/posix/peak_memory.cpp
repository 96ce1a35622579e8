/*
 * Reports the largest resident memory the process has had, as getrusage counts it.
 */
#include "platform/peak_memory.h"

#include <sys/resource.h>

namespace quire::platform {

uint64_t peak_memory_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<uint64_t>(usage.ru_maxrss);
}

}  // namespace quire::platform
