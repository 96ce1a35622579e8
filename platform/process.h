#pragma once
// Child processes for the tests and tools: a program run with its arguments
// as given (no shell), its standard output and error kept in files or read
// through a pipe, interrupted as a user would, and waited for with a limit.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quire::platform {

// Where a child's standard output or error goes.
struct Redirect {
  enum Kind {
    kInherit,     // the parent's
    kFile,        // `path`, created or truncated; relative to the child's directory
    kPipe,        // a pipe the parent reads with Child::read_output
    kClosedPipe,  // a pipe whose reading end is already closed
    kAppend,      // `path`, created when missing, written at its end (as `>>`)
    kClosed,      // none: the child starts with the stream closed
  };
  Kind kind = kInherit;
  std::string path;

  static Redirect file(std::string path) { return {kFile, std::move(path)}; }
};

struct ChildSetup {
  std::string directory;  // the child's working directory; empty: the parent's
  Redirect output, error;
  // The user (and group) id the child runs as, once its streams are set up;
  // -1: this process's. It needs the right to (POSIX; Windows: fails to start).
  int user = -1;
};

// How a child ended: its exit code, or the signal that ended it (POSIX only).
struct ChildEnd {
  int exit_code = -1;  // -1 when a signal ended it
  int signal = 0;
};

// An interrupt that a user can send a running command: a signal on POSIX, a
// console control event to the child's process group on Windows.
struct Interrupt {
  const char* name;
  int number;  // the signal's or the event's number
};

// The interrupts this system's commands handle.
std::span<const Interrupt> interrupts();
// How this process handles each of interrupts() now, to compare before and
// after a change; empty where the system does not tell.
std::vector<std::uintptr_t> interrupt_handling();

class Child {
 public:
  // Starts `argv[0]` with the arguments `argv`; a name without a folder is
  // looked up as the system looks up commands.
  Child(const std::vector<std::string>& argv, const ChildSetup& setup = {});
  ~Child();  // kills the child if it is still running
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Empty once the child runs; otherwise why it could not start.
  const std::string& start_error() const;
  // Sends `which`; false, with `why` set, when it could not be sent.
  bool interrupt(const Interrupt& which, std::string& why);
  // The child's end once it has ended, waiting up to `limit`; nothing when it runs on.
  std::optional<ChildEnd> wait_for(std::chrono::milliseconds limit);
  ChildEnd wait();
  // With Redirect::kPipe output: everything the child writes there until it closes it.
  std::string read_output();
  // Ends the child at once, if it still runs, and reaps it.
  void kill();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Runs `argv` to its end: its exit code, or -1 when it could not start or a
// signal ended it.
int run(const std::vector<std::string>& argv, const ChildSetup& setup = {});

// This process's id, for names that processes running side by side keep apart.
int process_id();

// Whether the process `pid` still runs: kEnding while it is being torn down
// (killed or ended, its files not all closed yet), kGone once there is none.
enum class ProcessState { kRunning, kEnding, kGone };
ProcessState process_state(int pid);

// Tests: runs `f` in a forked copy of this process, its standard error in the
// file `error_file`, as the user `user` when given (which needs the right to
// change users), and waits for it: how it ended, the exit status being what
// `f` returns. None, with `why`, where there is no fork (Windows) or it fails.
std::optional<ChildEnd> run_forked(const std::function<int()>& f, const std::string& error_file,
                                   std::optional<uint32_t> user, std::string& why);

}  // namespace quire::platform
