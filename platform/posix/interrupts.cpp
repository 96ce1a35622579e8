#include "platform/interrupts.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <iterator>

namespace quire::platform {

namespace {

// Every signal that a user or the system sends to end a job and that a
// handler may catch. SIGPIPE from a write to a closed pipe never comes here:
// those writes ignore it and fail with EPIPE (see native_file.h).
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXCPU, SIGXFSZ};

// Process-wide by nature: a signal handler can reach nothing else.
InterruptAction installed_action = nullptr;
struct sigaction previous[std::size(kSignals)];
volatile sig_atomic_t deferring = 0;
volatile sig_atomic_t recorded = 0;

void on_signal(int signal_number) {
  if (deferring != 0 && recorded == 0) {
    recorded = 128 + signal_number;
    return;
  }
  // Past a soft CPU limit the system sends SIGXCPU again every CPU second:
  // once an interrupt is recorded those are the same warning, not a second
  // interrupt (the hard limit ends the process regardless).
  if (signal_number == SIGXCPU && recorded != 0) return;
  installed_action();
  ::_exit(128 + signal_number);
}

}  // namespace

void with_interrupts_held(const std::function<void()>& f) {
  sigset_t held, before;
  sigemptyset(&held);
  for (const int s : kSignals) sigaddset(&held, s);
  pthread_sigmask(SIG_BLOCK, &held, &before);
  f();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void install_interrupt_action(InterruptAction action) {
  installed_action = action;
  struct sigaction handler{};
  handler.sa_handler = on_signal;
  // A deferred interrupt returns: the calls it lands in go on.
  handler.sa_flags = SA_RESTART;
  sigemptyset(&handler.sa_mask);
  for (const int s : kSignals) sigaddset(&handler.sa_mask, s);
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], nullptr, &previous[i]);
    if (previous[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &handler, nullptr);
  }
}

void restore_interrupt_handling() {
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previous[i], nullptr);
}

void remove_file_in_interrupt(const char* path) { ::unlink(path); }

void write_error_in_interrupt(const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  while (length > 0) {
    const ssize_t n = ::write(STDERR_FILENO, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

void defer_interrupts(bool on) {
  if (on) recorded = 0;
  deferring = on ? 1 : 0;
}

int deferred_interrupt() { return recorded; }

bool deferred_interrupt_leaves_time() { return true; }

void release_deferred_interrupt() {}

struct FileSizeLimitAsError::Before {
  struct sigaction action{};
};

FileSizeLimitAsError::FileSizeLimitAsError() : before_(std::make_unique<Before>()) {
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &before_->action);
}

FileSizeLimitAsError::~FileSizeLimitAsError() { sigaction(SIGXFSZ, &before_->action, nullptr); }

bool interrupt_self() { return ::raise(SIGINT) == 0; }

bool pass_cpu_limit_self() { return ::raise(SIGXCPU) == 0; }

}  // namespace quire::platform
