#pragma once
// Sleeping on a 32-bit word until another thread changes it and wakes the
// sleepers (a futex on Linux, WaitOnAddress on Windows).
#include <atomic>
#include <cstdint>

namespace quire::platform {

// Sleeps while `word` holds `seen`, for a bounded time at most (about 200
// microseconds; on Windows a millisecond, its shortest): a wake-up may be
// missed, and the caller then looks again.
void sleep_while_equal(const std::atomic<uint32_t>& word, uint32_t seen);
// Wakes every thread sleeping on `word`.
void wake_all_sleepers(std::atomic<uint32_t>& word);

}  // namespace quire::platform
