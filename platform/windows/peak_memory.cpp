/*
 * Reports the process's peak working set in whole KiB, rounded down, or 0 when the system refuses
 * the query.
 */
#include "platform/peak_memory.h"

#include <windows.h>
#include <psapi.h>

namespace quire::platform {

uint64_t peak_memory_kib() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return static_cast<uint64_t>(counters.PeakWorkingSetSize) / 1024;
}

}  // namespace quire::platform
