/*
 * Starts child processes, waits for them, interrupts or kills them and reads their piped output.
 * The Child constructor joins argv into one command line, opens the child's streams, starts it and
 * closes the parent's copies of those streams; a failure to start is kept as text in start_error.
 * The exit is recorded once in the shared state, and waiting, interrupting and killing look at
 * that record before they touch the process. A piped output should be read to its end before
 * waiting, since a child blocks once the pipe is full.
 */
#include "platform/process.h"

#include <windows.h>

#include <filesystem>
#include <thread>

#include "platform/windows/wide.h"

namespace quire::platform {

namespace {

// Numbered as the signals they stand for, which the exit status tells.
constexpr Interrupt kInterrupts[] = {{"CTRL_C_EVENT", 2}, {"CTRL_BREAK_EVENT", 21}};

// Reads the thread's last error, so it has to run before another system call replaces it.
std::string last_error_text() {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, GetLastError(), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n > 0 ? narrow(text, static_cast<int>(n)) : "error " + std::to_string(GetLastError());
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}

// One argument as the C runtime splits a command line: quoted when it holds
// blanks or quotes or is empty, backslashes doubled only before a quote.
void append_argument(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote the run is doubled and one more backslash escapes the quote: one backslash
    // and a quote come out as three backslashes and a quote. Before other characters the run
    // stands as it is.
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

// Accepts null and INVALID_HANDLE_VALUE, and nulls the variable so that a second call does
// nothing.
void close_handle(HANDLE& h) {
  if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  h = nullptr;
}

// The handle the child gets for one standard stream, inheritable; for a pipe,
// the parent's reading end in `read_end` (closed at once for kClosedPipe).
HANDLE child_stream(const Redirect& redirect, const std::string& directory, DWORD standard, HANDLE& read_end) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  switch (redirect.kind) {
    case Redirect::kInherit: {
      // The parent's own handle may not be inheritable, so the child gets an inheritable
      // duplicate; without one the stream is left null.
      HANDLE copy = nullptr;
      const HANDLE own = GetStdHandle(standard);
      if (own == nullptr || own == INVALID_HANDLE_VALUE ||
          !DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
      return copy;
    }
    case Redirect::kFile:
    case Redirect::kAppend: {
      std::filesystem::path path = std::filesystem::u8path(redirect.path);
      // A relative path is taken from the child's directory; an absolute one replaces it in the
      // join.
      if (!directory.empty()) path = std::filesystem::u8path(directory) / path;
      const bool append = redirect.kind == Redirect::kAppend;
      // With FILE_APPEND_DATA alone, writes go to the file's end even when others write to it too;
      // the other mode empties an existing file.
      return CreateFileW(path.wstring().c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                         append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    // Null means no stream and lets the start go on; INVALID_HANDLE_VALUE means failure and stops
    // it.
    case Redirect::kClosed:
      return nullptr;
    case Redirect::kPipe:
    case Redirect::kClosedPipe: {
      HANDLE write_end = nullptr;
      if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return INVALID_HANDLE_VALUE;
      // The child must not inherit the reading end: its copy would keep the pipe alive, and its
      // writes would not fail after the parent closes its own.
      SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
      if (redirect.kind == Redirect::kClosedPipe) close_handle(read_end);
      return write_end;
    }
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

std::span<const Interrupt> interrupts() { return kInterrupts; }

// The console keeps its handlers to itself.
std::vector<std::uintptr_t> interrupt_handling() { return {}; }

struct Child::State {
  // hProcess stays null when no child was started, which the methods test for.
  PROCESS_INFORMATION process{};
  HANDLE output = nullptr;  // the reading end of a kPipe output
  std::string start_error;
  // Empty until wait_for sees the process finished; later waits then answer from it.
  std::optional<ChildEnd> end;
};

Child::Child(const std::vector<std::string>& argv, const ChildSetup& setup) : state_(std::make_unique<State>()) {
  if (argv.empty() || setup.user >= 0) {
    state_->start_error = argv.empty() ? "no program to run" : "a child runs as another user on POSIX only";
    return;
  }
  std::wstring line;
  for (const std::string& arg : argv) append_argument(line, widen(arg));
  HANDLE unused = nullptr;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_stream({}, "", STD_INPUT_HANDLE, unused);
  startup.hStdOutput = child_stream(setup.output, setup.directory, STD_OUTPUT_HANDLE, state_->output);
  startup.hStdError = child_stream(setup.error, setup.directory, STD_ERROR_HANDLE, unused);
  if (startup.hStdOutput == INVALID_HANDLE_VALUE || startup.hStdError == INVALID_HANDLE_VALUE) {
    state_->start_error = "cannot redirect the child's output: " + last_error_text();
  } else {
    // CreateProcessW may write into the command line, hence the mutable buffer. An empty directory
    // is passed as null, which starts the child in the parent's.
    const std::wstring directory = widen(setup.directory);
    // A process group of its own, so that a console event can be sent to the child alone.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP, nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &startup, &state_->process))
      state_->start_error = "cannot run " + argv[0] + ": " + last_error_text();
    close_handle(state_->process.hThread);
  }
  // Closed whether or not the start succeeded: while the parent held a pipe's writing end,
  // read_output would never see the end of the output.
  for (HANDLE* h : {&startup.hStdInput, &startup.hStdOutput, &startup.hStdError}) close_handle(*h);
}

Child::~Child() {
  // Comes first, because it still needs the process handle closed below.
  kill();
  close_handle(state_->output);
  close_handle(state_->process.hProcess);
}

const std::string& Child::start_error() const { return state_->start_error; }

bool Child::interrupt(const Interrupt& which, std::string& why) {
  if (state_->process.hProcess == nullptr || state_->end) {
    why = "the child does not run";
    return false;
  }
  if (which.number == 2) {
    why = "Ctrl-C reaches the whole console or nothing, and a process group of its own ignores it";
    return false;
  }
  // The group's id is the child's process id, as the child was started as the head of a new group.
  if (GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, state_->process.dwProcessId)) return true;
  why = "the console does not deliver it: " + last_error_text();
  return false;
}

// Empty when the limit passes first, and also when no child was started.
std::optional<ChildEnd> Child::wait_for(std::chrono::milliseconds limit) {
  if (!state_->end && state_->process.hProcess != nullptr &&
      WaitForSingleObject(state_->process.hProcess, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(state_->process.hProcess, &code);
    // Codes above 2147483647 turn negative: 0xC0000005 becomes -1073741819.
    state_->end = ChildEnd{static_cast<int>(code), 0};
  }
  return state_->end;
}

// INFINITE, 4294967295 as a count, comes through the cast in wait_for unchanged and so means no
// time limit. A child that never started yields a default ChildEnd.
ChildEnd Child::wait() { return wait_for(std::chrono::milliseconds(INFINITE)).value_or(ChildEnd{}); }

// Blocks until the writing ends are closed, then gives up the reading end, so a second call
// returns an empty string.
std::string Child::read_output() {
  std::string read_back;
  char block[4096];
  DWORD n = 0;
  while (state_->output != nullptr && ReadFile(state_->output, block, sizeof block, &n, nullptr) && n > 0)
    read_back.append(block, n);
  close_handle(state_->output);
  return read_back;
}

void Child::kill() {
  if (state_->process.hProcess == nullptr || state_->end) return;
  TerminateProcess(state_->process.hProcess, 137);
  // TerminateProcess only asks for the end; waiting makes sure it has come and records it.
  wait();
}

int run(const std::vector<std::string>& argv, const ChildSetup& setup) {
  Child child(argv, setup);
  return child.start_error().empty() ? child.wait().exit_code : -1;
}

int process_id() { return static_cast<int>(GetCurrentProcessId()); }

// A process that has ended is signalled while handles to it keep it known.
ProcessState process_state(int pid) {
  const HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  // An id that no process has gives ERROR_INVALID_PARAMETER; other refusals, such as denied
  // access, count as a running process.
  if (h == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER ? ProcessState::kGone : ProcessState::kRunning;
  const bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
  CloseHandle(h);
  return ended ? ProcessState::kEnding : ProcessState::kRunning;
}

std::optional<ChildEnd> run_forked(const std::function<int()>&, const std::string&, std::optional<uint32_t>,
                                   std::string& why) {
  why = "Windows has no fork";
  return std::nullopt;
}

}  // namespace quire::platform
