/*
 * Parks threads on a 32-bit word until woken; a wait may end early, so callers must recheck the
 * word.
 */
#include "platform/address_wait.h"

#include <windows.h>

namespace quire::platform {

void sleep_while_equal(const std::atomic<uint32_t>& word, uint32_t seen) {
  WaitOnAddress(const_cast<std::atomic<uint32_t>*>(&word), &seen, sizeof seen, 1);
}

void wake_all_sleepers(std::atomic<uint32_t>& word) { WakeByAddressAll(&word); }

}  // namespace quire::platform
