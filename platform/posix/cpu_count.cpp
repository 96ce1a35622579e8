/*
 * Counts the CPUs in the affinity mask on Linux, hardware threads elsewhere.
 */
#include "platform/cpu_count.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace quire::platform {

int usable_cpu_count() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return 1;
#else
  // hardware_concurrency may return 0 for unknown, which max turns into 1.
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
#endif
}

}  // namespace quire::platform
