/*
 * Waits on a futex under Linux; elsewhere a waiter merely yields and waking does nothing, so
 * callers must loop and recheck the word.
 */
#include "platform/address_wait.h"

#include <thread>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#endif

namespace quire::platform {

void sleep_while_equal(const std::atomic<uint32_t>& word, uint32_t seen) {
#if defined(__linux__)
  const timespec timeout{0, 200000};
  // The kernel compares the word with `seen` before sleeping, so a change made just before the
  // call is not slept through.
  syscall(SYS_futex, reinterpret_cast<const uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, &timeout, nullptr, 0);
#else
  if (word.load(std::memory_order_acquire) == seen) std::this_thread::yield();
#endif
}

void wake_all_sleepers(std::atomic<uint32_t>& word) {
#if defined(__linux__)
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
#else
  (void)word;
#endif
}

}  // namespace quire::platform
