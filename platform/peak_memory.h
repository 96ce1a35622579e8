#pragma once
// The most memory this process has held at once so far (its peak resident
// set; on Windows the peak working set), in KiB.
#include <cstdint>

namespace quire::platform {

uint64_t peak_memory_kib();

}  // namespace quire::platform
