// Where a run's document goes besides a regular file, and what an interrupt
// leaves: runs of the tiny layout in child processes, which the tests signal
// or whose standard output they read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "driver/decompressor.h"
#include "tests/file_helpers.h"
#include "tests/tiny_case.h"
#include "tests/working_directory.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};
const std::string kWorkingFile = "temp_ZEPO_dict1.dic";

// Polls `done` for up to 30 s; true once it holds.
template <class Condition>
bool within_seconds(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class DriverOutput : public InWorkingDirectory {
 protected:
  // restore_archive in a child process that handles signals as a fresh
  // command does, with its standard output on `out` (when given) and its
  // stderr in err.txt.
  pid_t start_restore(const std::string& archive, const std::string& output, int out = -1) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    for (const int s : kInterrupts) ::signal(s, SIG_DFL);
    if (out >= 0 && (::dup2(out, STDOUT_FILENO) < 0 || ::close(out) != 0)) ::_exit(100);
    const int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(101);
    ::_exit(restore_archive(case_.layout, archive, output));
  }

  // The child's exit status; -1, with the child killed, when it did not exit by itself.
  static int exit_status(pid_t pid) {
    int status = 0;
    if (!within_seconds([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static bool temporary_file_exists() {
    for (const std::string& name : files_in(".")) {
      if (name.rfind(".document.", 0) == 0) return true;
    }
    return false;
  }

  const TinyCase case_ = make_tiny_case();
};

// The archive is a FIFO that never gets its bytes, so the run waits inside
// the decode, with its temporary file beside OUTPUT, until it is signalled.
TEST_F(DriverOutput, InterruptRemovesTheTemporaryFileAndLeavesOutputAlone) {
  ASSERT_EQ(::mkfifo("archive", 0600), 0);
  std::ofstream("document") << "an older document";
  for (const int sig : kInterrupts) {
    SCOPED_TRACE(strsignal(sig));
    const pid_t child = start_restore("archive", "document");
    int fifo = -1;  // opening it lets the child's open of the archive return
    ASSERT_TRUE(within_seconds([&] { return (fifo = ::open("archive", O_WRONLY | O_NONBLOCK)) >= 0; }));
    ASSERT_TRUE(within_seconds(temporary_file_exists));
    ::kill(child, sig);
    EXPECT_EQ(exit_status(child), 128 + sig);
    ::close(fifo);
    EXPECT_EQ(files_in("."), (std::set<std::string>{"archive", "document", "err.txt"}));
    EXPECT_EQ(slurp("document"), "an older document");
  }
}

// A finished run leaves the signal handling as it found it.
TEST_F(DriverOutput, SignalHandlingIsRestoredAfterTheRun) {
  spit("archive", case_.archive);
  struct sigaction before[3], after[3];
  for (int i = 0; i < 3; ++i) ::sigaction(kInterrupts[i], nullptr, &before[i]);
  testing::internal::CaptureStderr();
  EXPECT_EQ(restore_archive(case_.layout, "archive", "document"), kExitOk);
  testing::internal::GetCapturedStderr();
  for (int i = 0; i < 3; ++i) {
    ::sigaction(kInterrupts[i], nullptr, &after[i]);
    EXPECT_EQ(after[i].sa_handler, before[i].sa_handler) << strsignal(kInterrupts[i]);
  }
  EXPECT_EQ(slurp("document"), case_.document);
}

// OUTPUT "-": the whole document on standard output, and no file of that name;
// a pipe closed before the write is an error, not a death by SIGPIPE.
TEST_F(DriverOutput, DashWritesTheDocumentToStandardOutput) {
  spit("archive", case_.archive);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const pid_t child = start_restore("archive", "-", pipe_ends[1]);
  ::close(pipe_ends[1]);
  std::string read_back;
  char block[4096];
  for (ssize_t n; (n = ::read(pipe_ends[0], block, sizeof block)) > 0;) read_back.append(block, static_cast<size_t>(n));
  ::close(pipe_ends[0]);
  EXPECT_EQ(exit_status(child), kExitOk) << slurp("err.txt");
  EXPECT_EQ(read_back, case_.document);
  EXPECT_EQ(files_in("."), (std::set<std::string>{"archive", "err.txt", kWorkingFile}));

  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::close(pipe_ends[0]);
  const pid_t closed = start_restore("archive", "-", pipe_ends[1]);
  ::close(pipe_ends[1]);
  EXPECT_EQ(exit_status(closed), kExitFailure);
  const std::string err = slurp("err.txt");
  EXPECT_NE(err.find("cannot write the output '-': Broken pipe"), std::string::npos) << err;
}

}  // namespace
}  // namespace quire
