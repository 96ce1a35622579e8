// The decompressor's phases end to end at a small layout: the real model, the
// dictionary rebuild between the streams, the text stages and the write, and
// what a failed run leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "coding/archive_reader.h"
#include "driver/decompressor.h"
#include "driver/stream_codec.h"
#include "platform/special_files.h"
#include "predictor/bit_predictor.h"
#include "tests/file_helpers.h"
#include "tests/ran_out_probe.h"
#include "tests/status_assertions.h"
#include "tests/tiny_case.h"
#include "tests/working_directory.h"
#include "text/text_stages.h"
#include "tools/demo/demo_case.h"
#include "tools/lab/lab_commands.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

const std::string kWorkingFile = fs::path(kDictionaryPath).filename().string();

// Runs `run` and returns what it printed on stderr.
template <class Run>
std::string stderr_of(Run&& run) {
  testing::internal::CaptureStderr();
  run();
  return testing::internal::GetCapturedStderr();
}

// One small demo case, encoded once per process.
class DriverPhases : public InWorkingDirectory {
 protected:
  static void SetUpTestSuite() {
    layout_ = demo_layout(300000);
    demo_ = std::make_unique<DemoCase>();
    ASSERT_TRUE(is_ok(make_demo_case(layout_, 7, *demo_)));
    auto model = std::make_unique<BitPredictor>();
    archive_ = encode_streams(*model, demo_->first, demo_->second);
  }
  static void TearDownTestSuite() { demo_.reset(); }

  static std::vector<uint8_t> cut(size_t size) {
    return std::vector<uint8_t>(archive_.begin(), archive_.begin() + static_cast<std::ptrdiff_t>(size));
  }

  static Layout layout_;
  static std::unique_ptr<DemoCase> demo_;
  static std::vector<uint8_t> archive_;
};

Layout DriverPhases::layout_;
std::unique_ptr<DemoCase> DriverPhases::demo_;
std::vector<uint8_t> DriverPhases::archive_;

// One test for the runs that decode the whole archive, so the case is encoded
// once: each step below is a full run of the model.
TEST_F(DriverPhases, WholeRunsRestoreTestAndFailWithoutLeavingFiles) {
  spit("archive", archive_);
  {
    SCOPED_TRACE("--test writes nothing, not even the working file");
    EXPECT_EQ(test_archive(layout_, "archive"), kExitOk);
    EXPECT_EQ(files_in("."), (std::set<std::string>{"archive"}));
  }
  std::string not_checked;
  const std::string full = platform::full_device();
  if (full.empty()) {
    not_checked += "no device here that is always full; ";
  } else {
    SCOPED_TRACE("a write error on a full device is reported");
    const std::string err = stderr_of([&] { EXPECT_EQ(restore_archive(layout_, "archive", full), kExitFailure); });
    EXPECT_NE(err.find("cannot write the output '" + full + "'"), std::string::npos) << err;
    EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
  }
  {
    SCOPED_TRACE("success replaces OUTPUT; a planted symlink as working file is not followed");
    fs::remove(kWorkingFile);
    std::ofstream("victim") << "keep me";
    std::string why;
    const bool planted = platform::make_symlink("victim", kWorkingFile, why);
    if (!planted) not_checked += "no symlink planted (" + why + "); ";
    std::ofstream("document") << "an older document";
    const std::string err = stderr_of([&] { EXPECT_EQ(restore_archive(layout_, "archive", "document"), kExitOk); });
    EXPECT_TRUE(slurp("document") == demo_->document);
    EXPECT_EQ(slurp("victim"), "keep me");
    if (planted) {
      EXPECT_TRUE(fs::is_symlink(kWorkingFile));
      EXPECT_NE(err.find("warning: cannot write ./" + kWorkingFile), std::string::npos) << err;
    }
    EXPECT_EQ(err.find("were not read"), std::string::npos) << "a complete archive is read to its end";
    EXPECT_EQ(files_in("."), (std::set<std::string>{"archive", "document", "victim", kWorkingFile}));
  }
  {
    SCOPED_TRACE("a damaged second stream fails in the text stages; OUTPUT stays as it was");
    std::vector<uint8_t> damaged = archive_;
    for (size_t i = damaged.size() - damaged.size() / 8; i < damaged.size() - 8; i += 97) damaged[i] ^= 0x5A;
    damaged.resize(damaged.size() + (1 << 18), 0);  // so that garbage does not run out of bytes
    spit("damaged", damaged);
    std::ofstream("document", std::ios::trunc) << "an older document";
    const std::string err = stderr_of([&] { EXPECT_EQ(restore_archive(layout_, "damaged", "document"), kExitFailure); });
    EXPECT_EQ(err.find("truncated"), std::string::npos) << err;
    EXPECT_EQ(slurp("document"), "an older document");
    EXPECT_EQ(files_in("."), (std::set<std::string>{"archive", "damaged", "document", "victim", kWorkingFile}));
  }
  if (!not_checked.empty()) GTEST_SKIP() << not_checked << "the other steps were checked";
}

// Cut archives stop within one check interval of where they run out, and
// leave no file behind; an existing OUTPUT keeps its content.
TEST_F(DriverPhases, CutArchivesFailSoonAfterTheirEnd) {
  for (const size_t size : {size_t{0}, size_t{6}, archive_.size() / 20, archive_.size() / 7}) {
    SCOPED_TRACE(testing::Message() << "archive cut to " << size << " bytes");
    const std::vector<uint8_t> archive = cut(size);
    ArchiveReader reader(archive.data(), archive.size());
    RanOutProbe probe(reader);
    auto model = std::make_unique<BitPredictor>();
    const DecodeResult r = decode_streams(*model, reader, layout_.first_stream_length,
                                          layout_.second_stream_length, probe);
    EXPECT_TRUE(probe.stopped_at_first_check(r)) << r.decoded << " " << probe.at_byte;

    spit("archive", archive);
    const std::string err = stderr_of([&] { EXPECT_EQ(restore_archive(layout_, "archive", "new"), kExitFailure); });
    EXPECT_NE(err.find("archive' (" + std::to_string(size) + " bytes) is truncated or damaged: it ran out within the first " +
                       std::to_string(r.decoded) +
                       " bytes of the first stream"), std::string::npos) << err;
    std::ofstream("old") << "an older document";
    stderr_of([&] {
      EXPECT_EQ(restore_archive(layout_, "archive", "old"), kExitFailure);
      EXPECT_EQ(test_archive(layout_, "archive"), kExitFailure);
    });
    EXPECT_EQ(slurp("old"), "an older document");
    EXPECT_EQ(files_in("."), (std::set<std::string>{"archive", "old"}));
  }
}

using TinyRuns = InWorkingDirectory;

// The word expander only reports a code that names no word; the driver
// prints the program's message for it on standard output, and explains it on
// stderr. Nothing is written.
TEST_F(TinyRuns, CorruptedTextIsReportedOnStandardOutput) {
  const TinyCase c = make_tiny_case("a\x80" "b");
  spit("archive", c.archive);
  std::ofstream("document") << "an older document";
  for (const bool restore : {true, false}) {
    SCOPED_TRACE(restore ? "restore" : "--test");
    testing::internal::CaptureStdout();
    const std::string err = stderr_of([&] {
      EXPECT_EQ(restore ? restore_archive(c.layout, "archive", "document") : test_archive(c.layout, "archive"),
                kExitFailure);
    });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "File is corrupted!\n");
    EXPECT_NE(err.find("quire: a word code names no word of the dictionary"), std::string::npos) << err;
  }
  EXPECT_EQ(slurp("document"), "an older document");
}

// Bytes after the coded streams are reported by every decoding command, and
// change nothing else: the run goes on and succeeds.
TEST_F(TinyRuns, BytesAfterTheStreamsAreReportedAndTheRunSucceeds) {
  const TinyCase c = make_tiny_case();
  std::vector<uint8_t> appended = c.archive;
  appended.resize(appended.size() + (1 << 20), 0xAB);
  spit("complete", c.archive);
  spit("appended", appended);
  const std::string len1 = std::to_string(c.layout.first_stream_length);
  const std::string len2 = std::to_string(c.layout.second_stream_length);
  for (const std::string archive : {"complete", "appended"}) {
    SCOPED_TRACE(archive);
    const std::string warning =
        archive == "complete" ? "" : "warning: 1048576 bytes after the coded streams in 'appended' were not read\n";
    const auto expect_warning = [&](const std::string& err, const char* program) {
      if (warning.empty()) EXPECT_EQ(err.find("were not read"), std::string::npos) << program << ": " << err;
      else EXPECT_NE(err.find(program + (": " + warning)), std::string::npos) << err;
    };
    fs::remove("document");
    expect_warning(stderr_of([&] { EXPECT_EQ(restore_archive(c.layout, archive, "document"), kExitOk); }), "quire");
    EXPECT_EQ(slurp("document"), c.document);
    expect_warning(stderr_of([&] { EXPECT_EQ(test_archive(c.layout, archive), kExitOk); }), "quire");
    std::string args[] = {archive, len1, len2, "first.out", "second.out"};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data()};
    expect_warning(stderr_of([&] { EXPECT_EQ(run_decode(5, argv), 0); }), "quire-lab");
    EXPECT_EQ(fs::file_size("second.out"), c.layout.second_stream_length);
  }
}

// A full disk while the working file is written: the warning says why, no
// part of the file is left, and the run goes on (the document does not
// depend on the file).
TEST_F(TinyRuns, FullDiskForTheWorkingFileIsToldAndLeavesNoFile) {
  fs::create_directory("small");
  platform::SmallFilesystem small;
  if (std::string why; !small.mount("small", 1, why)) GTEST_SKIP() << "cannot mount a small filesystem here: " << why;
  {
    std::ofstream filler("small/filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
  }
  const TinyCase c = make_tiny_case();
  spit("archive", c.archive);
  fs::current_path("small");
  const std::string err = stderr_of([&] { EXPECT_EQ(restore_archive(c.layout, "../archive", "../document"), kExitOk); });
  fs::current_path("..");
  EXPECT_NE(err.find("warning: cannot write ./" + kWorkingFile + ": No space left on device"), std::string::npos) << err;
  EXPECT_EQ(files_in("small"), (std::set<std::string>{"filler"}));
  EXPECT_EQ(slurp("document"), c.document);
}

}  // namespace
}  // namespace quire
