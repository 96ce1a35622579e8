#pragma once
// The CPUs this process may run on (its affinity), at least 1.

namespace quire::platform {

int usable_cpu_count();

}  // namespace quire::platform
