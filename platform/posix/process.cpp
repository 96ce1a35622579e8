/*
 * Starts, signals, waits for and inspects processes. A Child forks in its constructor, the forked
 * copy applies the setup and execs, and a close-on-exec pipe tells the parent whether that worked.
 * The child's end is recorded once in State, after which neither signals nor waits use its pid, as
 * the system may give that number to another process. run_forked instead runs a function in a
 * forked copy of this process, and process_state judges a process by its number.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <iterator>
#include <thread>
#include <utility>

namespace quire::platform {

namespace {

constexpr Interrupt kInterrupts[] = {{"SIGINT", SIGINT},   {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP},
                                     {"SIGQUIT", SIGQUIT}, {"SIGPIPE", SIGPIPE}, {"SIGXCPU", SIGXCPU},
                                     {"SIGXFSZ", SIGXFSZ}};

// Sets up `fd` in a freshly forked child as `redirect` says; only calls that
// are safe between fork and exec.
bool redirect_in_child(const Redirect& redirect, int pipe_end, int fd) {
  switch (redirect.kind) {
    case Redirect::kInherit:
      return true;
    case Redirect::kFile:
    case Redirect::kAppend: {
      const int how = redirect.kind == Redirect::kFile ? O_TRUNC : O_APPEND;
      const int file = ::open(redirect.path.c_str(), O_WRONLY | O_CREAT | how, 0644);
      return file >= 0 && ::dup2(file, fd) >= 0 && ::close(file) == 0;
    }
    case Redirect::kClosed:
      // Already closed is as good as closed.
      return ::close(fd) == 0 || errno == EBADF;
    case Redirect::kPipe:
    case Redirect::kClosedPipe:
      // The copy made by dup2 does not inherit close-on-exec, so it outlives exec while the pipe's
      // own ends close.
      return ::dup2(pipe_end, fd) >= 0;
  }
  return false;
}

[[noreturn]] void become(const std::vector<std::string>& argv, const ChildSetup& setup, const int out_pipe[2],
                         const int err_pipe[2], int report) {
  // A fresh command's signal handling, whatever the test process set up.
  for (const Interrupt& i : kInterrupts) ::signal(i.number, SIG_DFL);
  // A blocked signal stays blocked across exec, so the mask is emptied too.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The steps run in order and stop at the first failure. The change of user comes last, so the
  // directory and files are reached with the parent's rights, and setuid follows the group calls,
  // which need the rights it gives up.
  if ((setup.directory.empty() || ::chdir(setup.directory.c_str()) == 0) &&
      redirect_in_child(setup.output, out_pipe[1], STDOUT_FILENO) &&
      redirect_in_child(setup.error, err_pipe[1], STDERR_FILENO) &&
      (setup.user < 0 || (::setgroups(0, nullptr) == 0 && ::setgid(static_cast<gid_t>(setup.user)) == 0 &&
                          ::setuid(static_cast<uid_t>(setup.user)) == 0))) {
    ::execvp(args[0], args.data());
  }
  // Reached only when a step or the exec failed; errno goes to the parent, which is reading the
  // other end.
  const int error = errno;
  [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
  ::_exit(127);
}

// A pipe whose ends close at exec (the child gets copies of the ends it needs).
bool make_pipe(int ends[2]) {
  return ::pipe(ends) == 0 && ::fcntl(ends[0], F_SETFD, FD_CLOEXEC) == 0 && ::fcntl(ends[1], F_SETFD, FD_CLOEXEC) == 0;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::span<const Interrupt> interrupts() { return kInterrupts; }

std::vector<std::uintptr_t> interrupt_handling() {
  std::vector<std::uintptr_t> handling;
  for (const Interrupt& i : kInterrupts) {
    struct sigaction now{};
    ::sigaction(i.number, nullptr, &now);
    handling.push_back(reinterpret_cast<std::uintptr_t>(now.sa_handler));
  }
  return handling;
}

struct Child::State {
  pid_t pid = -1;
  int output = -1;  // the reading end of a kPipe output
  std::string start_error;
  std::optional<ChildEnd> end;

  void reaped(int status) {
    end = WIFEXITED(status) ? ChildEnd{WEXITSTATUS(status), 0} : ChildEnd{-1, WTERMSIG(status)};
  }
};

Child::Child(const std::vector<std::string>& argv, const ChildSetup& setup) : state_(std::make_unique<State>()) {
  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1}, report[2] = {-1, -1};
  const auto needs_pipe = [](const Redirect& r) { return r.kind == Redirect::kPipe || r.kind == Redirect::kClosedPipe; };
  if ((needs_pipe(setup.output) && !make_pipe(out_pipe)) ||
      (needs_pipe(setup.error) && !make_pipe(err_pipe)) || !make_pipe(report)) {
    state_->start_error = std::string("cannot make a pipe: ") + std::strerror(errno);
  } else if (argv.empty()) {
    state_->start_error = "no program to run";
  } else {
    // Closed before the fork, so that the child holds no copy of the reading end and its first
    // write to the pipe raises SIGPIPE.
    if (setup.output.kind == Redirect::kClosedPipe) close_fd(out_pipe[0]);
    if (setup.error.kind == Redirect::kClosedPipe) close_fd(err_pipe[0]);
    state_->pid = ::fork();
    if (state_->pid == 0) become(argv, setup, out_pipe, err_pipe, report[1]);
    if (state_->pid < 0) state_->start_error = std::string("cannot fork: ") + std::strerror(errno);
    // With this end still open here, the read below would never see the end of the pipe after a
    // good exec.
    close_fd(report[1]);
    int error = 0;  // the reporting pipe closes at exec, or carries why it failed
    if (state_->pid > 0 && ::read(report[0], &error, sizeof error) == sizeof error) {
      state_->start_error = "cannot run " + argv[0] + ": " + std::strerror(error);
      // The child is exiting with 127; it is reaped here so that it leaves no zombie.
      wait();
    }
    state_->output = std::exchange(out_pipe[0], -1);
  }
  // The writing ends must close here too, or read_output() would never reach the end.
  for (int* fd : {&out_pipe[0], &out_pipe[1], &err_pipe[0], &err_pipe[1], &report[0], &report[1]}) close_fd(*fd);
}

Child::~Child() {
  kill();
  close_fd(state_->output);
}

const std::string& Child::start_error() const { return state_->start_error; }

bool Child::interrupt(const Interrupt& which, std::string& why) {
  if (state_->pid <= 0 || state_->end) {
    why = "the child does not run";
    return false;
  }
  if (::kill(state_->pid, which.number) == 0) return true;
  why = std::strerror(errno);
  return false;
}

// Polls about every 5 ms and returns nothing when the limit passes first, or when no child was
// started. Even a limit of 0 checks once.
std::optional<ChildEnd> Child::wait_for(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!state_->end && state_->pid > 0) {
    int status = 0;
    if (::waitpid(state_->pid, &status, WNOHANG) == state_->pid) {
      state_->reaped(status);
    } else if (std::chrono::steady_clock::now() > deadline) {
      return std::nullopt;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return state_->end;
}

// Can be called again: a recorded end is returned without waiting. Without a started child it is a
// default ChildEnd.
ChildEnd Child::wait() {
  int status = 0;
  if (!state_->end && state_->pid > 0 && ::waitpid(state_->pid, &status, 0) == state_->pid) state_->reaped(status);
  return state_->end.value_or(ChildEnd{});
}

// Blocks until the writing end is closed everywhere, then closes its own end, so a second call
// gives an empty string. Read large output before wait(): a child facing a full pipe stops until
// someone reads.
std::string Child::read_output() {
  std::string read_back;
  char block[4096];
  for (ssize_t n; state_->output >= 0 && (n = ::read(state_->output, block, sizeof block)) > 0;)
    read_back.append(block, static_cast<size_t>(n));
  close_fd(state_->output);
  return read_back;
}

void Child::kill() {
  if (state_->pid <= 0 || state_->end) return;
  ::kill(state_->pid, SIGKILL);
  wait();
}

// -1 stands for a failed start and also for a child ended by a signal.
int run(const std::vector<std::string>& argv, const ChildSetup& setup) {
  Child child(argv, setup);
  return child.start_error().empty() ? child.wait().exit_code : -1;
}

int process_id() { return static_cast<int>(::getpid()); }

ProcessState process_state(int pid) {
  if (pid <= 0) return ProcessState::kRunning;  // no single process
  // Signal 0 only tests for the process; EPERM means it exists but may not be signalled.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return ProcessState::kGone;
#ifdef __linux__
  // The state after the command's name, and the kernel's flags six fields
  // on: a zombie, or one whose exit has begun (PF_EXITING), is ending.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return ProcessState::kRunning;
  // The name may itself hold spaces and parentheses, so the last one counts: in "7 (a) b) Z" the
  // state is Z.
  const size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) return ProcessState::kRunning;
  std::istringstream fields(line.substr(name_end + 1));
  std::string state, skipped;
  unsigned long flags = 0;
  fields >> state;
  for (int i = 0; i < 5; ++i) fields >> skipped;
  fields >> flags;
  constexpr unsigned long kExiting = 0x4;
  if (state == "Z" || state == "X" || (fields && (flags & kExiting) != 0)) return ProcessState::kEnding;
  // Right after a kill -9 the process may not have begun to exit: the signal
  // is still pending, which the system delivers before anything else.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string entry; std::getline(status, entry);) {
    if (entry.rfind("SigPnd:", 0) != 0 && entry.rfind("ShdPnd:", 0) != 0) continue;
    // The mask is hexadecimal and signal n is bit n - 1, so a pending SIGKILL, number 9, shows as
    // 100.
    const unsigned long long pending = std::strtoull(entry.c_str() + 7, nullptr, 16);
    if ((pending >> (SIGKILL - 1)) & 1) return ProcessState::kEnding;
  }
#endif
  return ProcessState::kRunning;
}

std::optional<ChildEnd> run_forked(const std::function<int()>& f, const std::string& error_file,
                                   std::optional<uint32_t> user, std::string& why) {
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t pid = ::fork();
  if (pid < 0) {
    why = std::string("cannot fork: ") + std::strerror(errno);
    return std::nullopt;
  }
  if (pid == 0) {
    const int fd = ::open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(126);
    if (user && (::setgroups(0, nullptr) != 0 || ::setgid(*user) != 0 || ::setuid(*user) != 0)) ::_exit(125);
    const int status = f();
    // _exit() skips stdio's own flush, so it is done by hand.
    std::fflush(nullptr);
    ::_exit(status);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      why = std::string("cannot wait for the child: ") + std::strerror(errno);
      return std::nullopt;
    }
  }
  if (WIFSIGNALED(status)) return ChildEnd{-1, WTERMSIG(status)};
  // Only the low eight bits survive: 256 from f arrives as 0.
  return ChildEnd{WEXITSTATUS(status), 0};
}

}  // namespace quire::platform
