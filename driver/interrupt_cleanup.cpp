#include "driver/interrupt_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace quire {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSlots = 8;

struct Slot {
  std::atomic<bool> used{false};
  char path[PATH_MAX];
};

// Process-wide by nature: a signal handler can reach nothing else.
Slot covered[kSlots];
int covered_count = 0;  // changed only with the signals blocked
struct sigaction previous[std::size(kSignals)];

void remove_covered_files(int signal_number) {
  for (const Slot& slot : covered) {
    if (slot.used.load(std::memory_order_acquire)) ::unlink(slot.path);
  }
  ::_exit(128 + signal_number);
}

void install_handlers() {
  struct sigaction action{};
  action.sa_handler = remove_covered_files;
  sigemptyset(&action.sa_mask);
  for (const int s : kSignals) sigaddset(&action.sa_mask, s);
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], nullptr, &previous[i]);
    if (previous[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &action, nullptr);
  }
}

void restore_handlers() {
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previous[i], nullptr);
}

// Holds the signals back for its lifetime, so that the table and the handlers
// change together and a file never exists uncovered.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int s : kSignals) sigaddset(&held, s);
    pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

 private:
  sigset_t before_;
};

}  // namespace

int CoveredTemporaryFile::create(std::string& path) {
  release();
  const SignalsHeld held;
  const int fd = mkstemp(path.data());
  if (fd < 0 || path.size() >= PATH_MAX) return fd;  // a path too long stays uncovered
  for (int i = 0; i < kSlots; ++i) {
    if (covered[i].used.load(std::memory_order_relaxed)) continue;
    std::memcpy(covered[i].path, path.c_str(), path.size() + 1);
    covered[i].used.store(true, std::memory_order_release);
    if (covered_count++ == 0) install_handlers();
    slot_ = i;
    break;
  }
  return fd;
}

void CoveredTemporaryFile::release() {
  if (slot_ < 0) return;
  const SignalsHeld held;
  covered[slot_].used.store(false, std::memory_order_release);
  slot_ = -1;
  if (--covered_count == 0) restore_handlers();
}

}  // namespace quire
