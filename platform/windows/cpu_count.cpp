#include "platform/cpu_count.h"

#include <windows.h>

#include <bit>
#include <thread>

namespace quire::platform {

// The affinity mask of the process's processor group.
int usable_cpu_count() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return std::popcount(static_cast<unsigned long long>(process));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace quire::platform
