#pragma once
// Interrupts of the process: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
// SIGXCPU and SIGXFSZ on POSIX; Ctrl-C, Ctrl-Break and the console's close
// (or the session's end) on Windows. While an action is installed, an
// interrupt runs it and ends the process with 128 plus the signal's number:
// 130 for SIGINT and Ctrl-C, 143 for SIGTERM, 131 for SIGQUIT, 141 for
// SIGPIPE, 152 for SIGXCPU, 153 for SIGXFSZ, 129 for SIGHUP and for the
// console's close, log-off or shutdown (the session went away, as with a
// hang-up), 149 for Ctrl-Break (128 plus SIGBREAK, 21). A write to a closed
// pipe is no interrupt: it fails as an error (NativeFile::write_all).
// An interrupt ignored at start (nohup; a Windows process group with Ctrl-C
// disabled) stays ignored.
#include <functional>
#include <memory>

namespace quire::platform {

// May only call remove_file_in_interrupt and write_error_in_interrupt: on
// POSIX it runs in a signal handler.
using InterruptAction = void (*)();

// Runs `f` with interrupts held back; one that arrives meanwhile is handled
// once `f` is done. Not nested.
void with_interrupts_held(const std::function<void()>& f);
// Installs `action` for every interrupt. Call with interrupts held.
void install_interrupt_action(InterruptAction action);
// Puts back the handling there was before the install. Call with interrupts held.
void restore_interrupt_handling();
// Removes a file; safe within the action.
void remove_file_in_interrupt(const char* path);
// Writes `text` (NUL-ended) to standard error; safe within the action.
void write_error_in_interrupt(const char* text);

// While deferring (and an action is installed), the first interrupt is only
// recorded and the process goes on; a second one, or one while not
// deferring, runs the action and ends the process as above. SIGXCPU, which
// the system repeats every CPU second past a soft limit, is no second
// interrupt: once one is recorded, deferring or not, it is let pass. On Windows the
// console's handler thread then waits, a bounded time, for the process to
// end by itself, or for release_deferred_interrupt, before it acts.
void defer_interrupts(bool on);
// 128 plus the signal's number of the interrupt recorded; 0 for none.
int deferred_interrupt();
// False when the interrupt recorded leaves the process only a few seconds
// (the console's close on Windows): time to finish what is under way, not
// to start a long save.
bool deferred_interrupt_leaves_time();
// The process is done with the interrupt recorded: a waiting handler acts now.
void release_deferred_interrupt();
// While it lives, a write past the file-size limit fails with an error
// (EFBIG) instead of raising SIGXFSZ, which would otherwise count as the
// user's interrupt (nothing on Windows, which has no such limit).
class FileSizeLimitAsError {
 public:
  FileSizeLimitAsError();
  ~FileSizeLimitAsError();
  FileSizeLimitAsError(const FileSizeLimitAsError&) = delete;
  FileSizeLimitAsError& operator=(const FileSizeLimitAsError&) = delete;

 private:
  struct Before;  // the handling it replaced
  std::unique_ptr<Before> before_;
};

// Tests: sends this process SIGINT; false where a process cannot send itself
// an interrupt without reaching others (Windows: the console's whole group).
bool interrupt_self();
// Tests: sends this process SIGXCPU, as a soft CPU limit does; false where
// there is no such limit (Windows).
bool pass_cpu_limit_self();

}  // namespace quire::platform
