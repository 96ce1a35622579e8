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

void on_signal(int signal_number) {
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

}  // namespace quire::platform
