#include "platform/interrupts.h"

#include <atomic>

#include "platform/windows/wide.h"

namespace quire::platform {

namespace {

// Process-wide by nature: the console's handler can reach nothing else.
InterruptAction installed_action = nullptr;
// Held while the caller changes what the action reads; the handler, which
// runs in a thread of its own, takes it before acting and never gives it back.
SRWLOCK held = SRWLOCK_INIT;
std::atomic<bool> deferring{false};
std::atomic<int> recorded{0};
std::atomic<bool> released{false};
std::atomic<bool> closing{false};
// How long the handler waits for a process that saves its work on an
// interrupt; on the console's close, log-off or shutdown Windows ends the
// process about 5 s after the event, so only what is under way is finished.
constexpr int kDeferredWaitMs = 30000;
constexpr int kClosingWaitMs = 4000;

bool is_closing(DWORD event) {
  return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

// 128 plus the number of the signal each event stands for; 0 for none.
int exit_status_of(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return 128 + 2;       // SIGINT
    case CTRL_BREAK_EVENT: return 128 + 21;  // SIGBREAK
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: return 128 + 1;  // SIGHUP: the session went away
    default: return 0;
  }
}

BOOL WINAPI on_console_event(DWORD event) {
  const int status = exit_status_of(event);
  if (status == 0) return FALSE;
  int none = 0;
  if (is_closing(event)) closing.store(true);
  if (deferring.load() && recorded.compare_exchange_strong(none, status)) {
    // Returning would end the process (console close) or let it go on
    // unobserved: wait while the main thread saves and ends it.
    const int wait = is_closing(event) ? kClosingWaitMs : kDeferredWaitMs;
    for (int waited = 0; waited < wait && !released.load(); waited += 10) Sleep(10);
  }
  AcquireSRWLockExclusive(&held);
  installed_action();
  // At once, as _exit: no exit handlers in a process whose other threads run on.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  return TRUE;
}

}  // namespace

void with_interrupts_held(const std::function<void()>& f) {
  AcquireSRWLockExclusive(&held);
  f();
  ReleaseSRWLockExclusive(&held);
}

void install_interrupt_action(InterruptAction action) {
  installed_action = action;
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void restore_interrupt_handling() { SetConsoleCtrlHandler(on_console_event, FALSE); }

void remove_file_in_interrupt(const char* path) { DeleteFileW(widen(path).c_str()); }

void write_error_in_interrupt(const char* text) {
  DWORD length = 0;
  while (text[length] != '\0') ++length;
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, length, &written, nullptr);
}

void defer_interrupts(bool on) {
  if (on) {
    recorded.store(0);
    released.store(false);
    closing.store(false);
  }
  deferring.store(on);
}

int deferred_interrupt() { return recorded.load(); }

bool deferred_interrupt_leaves_time() { return !closing.load(); }

void release_deferred_interrupt() { released.store(true); }

struct FileSizeLimitAsError::Before {};
FileSizeLimitAsError::FileSizeLimitAsError() = default;
FileSizeLimitAsError::~FileSizeLimitAsError() = default;

bool interrupt_self() { return false; }

bool pass_cpu_limit_self() { return false; }

}  // namespace quire::platform
