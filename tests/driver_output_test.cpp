// Where a run's document goes besides a regular file, and what an interrupt
// leaves: runs in child processes (tiny_quire, the command at the tiny
// layout), which the tests interrupt or whose standard output they read.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "driver/decompressor.h"
#include "driver/run_lock.h"
#include "platform/file_identity.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/special_files.h"
#include "tests/file_helpers.h"
#include "tests/tiny_case.h"
#include "tests/working_directory.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using platform::Redirect;

const std::string kWorkingFile = "temp_ZEPO_dict1.dic";
constexpr auto kPatience = std::chrono::seconds(30);

// Polls `done` for up to 30 s; true once it holds.
template <class Condition>
bool within_patience(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class DriverOutput : public InWorkingDirectory {
 protected:
  // `program` restoring `archive` into `output`, its standard output as `out`
  // says and its stderr as `err` says (err.txt when not given).
  static std::unique_ptr<platform::Child> start(const char* program, const std::string& archive,
                                                const std::string& output, Redirect out = {},
                                                Redirect err = Redirect::file("err.txt")) {
    const std::vector<std::string> argv = {std::string(QUIRE_BINARY_DIR "/") + program, archive, output};
    auto child = std::make_unique<platform::Child>(argv, platform::ChildSetup{"", out, err});
    EXPECT_EQ(child->start_error(), "");
    return child;
  }

  // The child's exit code; -1, with the child killed, when it did not exit by itself.
  static int exit_status(platform::Child& child) {
    const std::optional<platform::ChildEnd> end = child.wait_for(kPatience);
    if (!end) child.kill();
    return end ? end->exit_code : -1;
  }

  static bool temporary_file_exists() {
    for (const std::string& name : files_in(".")) {
      if (name.rfind(".document.", 0) == 0 && name != ".document.quire-lock") return true;
    }
    return false;
  }

  const TinyCase case_ = make_tiny_case();
};

// A run held inside the decode, with its temporary file beside OUTPUT, until
// it is interrupted: the archive is a FIFO that never gets its bytes, or,
// where there are no FIFOs, quire decodes the full-layout archive (minutes).
TEST_F(DriverOutput, InterruptRemovesTheTemporaryFileAndLeavesOutputAlone) {
  std::string why;
  const bool fifo = platform::make_fifo("archive", why);
  const std::set<std::string> left =
      fifo ? std::set<std::string>{"archive", "document", "err.txt"} : std::set<std::string>{"document", "err.txt"};
  std::ofstream("document") << "an older document";
  std::string not_sent;
  for (const platform::Interrupt& interrupt : platform::interrupts()) {
    SCOPED_TRACE(interrupt.name);
    const auto child = fifo ? start("tiny_quire", "archive", "document")
                            : start("quire", QUIRE_TEST_DATA "/conformance/text-full/archive", "document");
    platform::FifoWriter writer;  // opening it lets the child's open of the archive return
    ASSERT_TRUE(!fifo || within_patience([&] { return writer.open("archive"); }));
    ASSERT_TRUE(within_patience(temporary_file_exists));
    if (!child->interrupt(interrupt, why)) {
      not_sent += std::string(interrupt.name) + " cannot be sent here (" + why + "); ";
      continue;
    }
    EXPECT_EQ(exit_status(*child), 128 + interrupt.number) << slurp("err.txt");
    EXPECT_NE(slurp("err.txt").find("quire: interrupted\n"), std::string::npos) << slurp("err.txt");
    EXPECT_EQ(files_in("."), left);
    EXPECT_EQ(slurp("document"), "an older document");
  }
  if (!not_sent.empty()) GTEST_SKIP() << not_sent << "any others were checked";
}

// A killed run leaves its lock file and temporary OUTPUT; the next run is not
// blocked by the lock and removes the temporary file the lock file records.
TEST_F(DriverOutput, NextRunAfterAKillRemovesWhatItLeft) {
  std::string why;
  if (!platform::make_fifo("held", why)) GTEST_SKIP() << why;
  {
    const auto child = start("tiny_quire", "held", "document");
    platform::FifoWriter writer;
    ASSERT_TRUE(within_patience([&] { return writer.open("held"); }));
    ASSERT_TRUE(within_patience(temporary_file_exists));
    child->kill();
  }
  EXPECT_TRUE(fs::exists(".document.quire-lock"));
  EXPECT_TRUE(temporary_file_exists());
  spit("archive", case_.archive);
  testing::internal::CaptureStderr();
  EXPECT_EQ(restore_archive(case_.layout, "archive", "document"), kExitOk);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(slurp("document"), case_.document);
  EXPECT_EQ(files_in("."), (std::set<std::string>{"archive", "document", "held", "err.txt", kWorkingFile}));
}

// A refusal names the holder's archive, not the refused run's; a holder
// killed outright leaves the lock to a run started right after the kill.
TEST_F(DriverOutput, RefusalNamesTheHoldersArchiveAndAKilledHolderBlocksNothing) {
  fs::create_directory("x");
  fs::create_directory("y");
  std::string why;
  if (!platform::make_fifo("x/archive", why)) GTEST_SKIP() << why;
  spit("y/archive", case_.archive);
  // Held in the decode, which waits for the FIFO's bytes.
  const auto holder = start("tiny_quire", "x/archive", "document");
  platform::FifoWriter writer;
  ASSERT_TRUE(within_patience([&] { return writer.open("x/archive"); }));
  ASSERT_TRUE(within_patience(temporary_file_exists));
  testing::internal::CaptureStderr();
  EXPECT_EQ(restore_archive(case_.layout, "y/archive", "document"), kExitFailure);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("quire: another quire (pid ", 0), 0u) << err;
  EXPECT_NE(err.find(") is restoring '" + platform::resolved_path("x/archive") + "' into '" +
                     platform::resolved_path("document") + "'; wait for it or stop it\n"),
            std::string::npos)
      << err;
  ASSERT_TRUE(holder->interrupt({"SIGKILL", 9}, why)) << why;
  testing::internal::CaptureStderr();
  EXPECT_EQ(restore_archive(case_.layout, "y/archive", "document"), kExitOk);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "");
  EXPECT_EQ(slurp("document"), case_.document);
  EXPECT_EQ(files_in("."), (std::set<std::string>{"document", "err.txt", "x", "y", kWorkingFile}));
}

// Another user's lock file is named with its owner, also where this user
// may not even open it (a run as another user: it needs the right to).
TEST_F(DriverOutput, AnotherUsersLockFileIsNamedWithItsOwner) {
  spit("archive", case_.archive);
  {
    RunLock left;
    Status status;
    ASSERT_EQ(left.take(lock_path("archive", "document"), "restoring into 'document'", status),
              RunLock::Outcome::kLocked);
    left.abandon();
  }
  platform::ChildSetup setup;
  setup.error = Redirect::file("err.txt");
  setup.user = 65534;
  platform::Child child({QUIRE_BINARY_DIR "/tiny_quire", "archive", "document"}, setup);
  if (!child.start_error().empty()) GTEST_SKIP() << child.start_error();
  EXPECT_EQ(exit_status(child), kExitFailure);
  const std::string err = slurp("err.txt");
  EXPECT_NE(err.find("' belongs to another user (owner: " + platform::owner_of(".document.quire-lock") + ")"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("Permission denied"), std::string::npos) << err;
  EXPECT_EQ(files_in("."), (std::set<std::string>{"archive", ".document.quire-lock", "err.txt"}));
}

// A test run without checkpoints, which creates no file, still ends on an
// interrupt with its status and says so.
TEST_F(DriverOutput, InterruptOfATestRunEndsItWithItsStatus) {
  std::string why;
  if (!platform::make_fifo("archive", why)) GTEST_SKIP() << why;
  for (const platform::Interrupt& interrupt : platform::interrupts()) {
    SCOPED_TRACE(interrupt.name);
    const std::vector<std::string> argv = {QUIRE_BINARY_DIR "/tiny_quire", "--test", "archive"};
    platform::ChildSetup setup;
    setup.error = Redirect::file("err.txt");
    platform::Child child(argv, setup);
    ASSERT_EQ(child.start_error(), "");
    platform::FifoWriter writer;
    ASSERT_TRUE(within_patience([&] { return writer.open("archive"); }));
    // Held in the decode, which waits for the FIFO's bytes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (!child.interrupt(interrupt, why)) GTEST_SKIP() << why;
    EXPECT_EQ(exit_status(child), 128 + interrupt.number) << slurp("err.txt");
    EXPECT_NE(slurp("err.txt").find("quire: interrupted\n"), std::string::npos) << slurp("err.txt");
    EXPECT_EQ(files_in("."), (std::set<std::string>{"archive", "err.txt"}));
  }
}

// A finished run leaves the interrupt handling as it found it.
TEST_F(DriverOutput, InterruptHandlingIsRestoredAfterTheRun) {
  const std::vector<std::uintptr_t> before = platform::interrupt_handling();
  if (before.empty()) GTEST_SKIP() << "this system does not tell how a process handles its interrupts";
  spit("archive", case_.archive);
  testing::internal::CaptureStderr();
  EXPECT_EQ(restore_archive(case_.layout, "archive", "document"), kExitOk);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(platform::interrupt_handling(), before);
  EXPECT_EQ(slurp("document"), case_.document);
}

// OUTPUT "-": the whole document on standard output, and no file of that name;
// a pipe closed before the write is an error, not a death by SIGPIPE.
TEST_F(DriverOutput, DashWritesTheDocumentToStandardOutput) {
  spit("archive", case_.archive);
  const auto child = start("tiny_quire", "archive", "-", {Redirect::kPipe, ""});
  const std::string read_back = child->read_output();
  EXPECT_EQ(exit_status(*child), kExitOk) << slurp("err.txt");
  EXPECT_EQ(read_back, case_.document);
  EXPECT_EQ(files_in("."), (std::set<std::string>{"archive", "err.txt", kWorkingFile}));

  const auto closed = start("tiny_quire", "archive", "-", {Redirect::kClosedPipe, ""});
  EXPECT_EQ(exit_status(*closed), kExitFailure);
  const std::string err = slurp("err.txt");
  EXPECT_NE(err.find("cannot write the output '-': Broken pipe"), std::string::npos) << err;
}

// A standard stream closed at start holds its number, so no file of the run
// takes it: with standard output closed, OUTPUT "-" fails before the decode
// (the archive is not read as standard output), and with standard output and
// error closed, a warning (here: the working file is a directory) cannot land
// in the document.
TEST_F(DriverOutput, ClosedStandardStreamsAreNoticedAndTakeNoFile) {
  spit("archive", case_.archive);
  const auto dash = start("tiny_quire", "archive", "-", {Redirect::kClosed, ""});
  EXPECT_EQ(exit_status(*dash), kExitFailure);
  const std::string err = slurp("err.txt");
  EXPECT_NE(err.find("cannot open output file '-': "), std::string::npos) << err;
  EXPECT_EQ(files_in("."), (std::set<std::string>{"archive", "err.txt"})) << "nothing decoded";

  fs::create_directory(kWorkingFile);
  const auto quiet = start("tiny_quire", "archive", "document", {Redirect::kClosed, ""}, {Redirect::kClosed, ""});
  EXPECT_EQ(exit_status(*quiet), kExitOk);
  EXPECT_EQ(slurp("document"), case_.document);
}

}  // namespace
}  // namespace quire
