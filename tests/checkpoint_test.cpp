// Checkpoints: the state a checkpoint holds is the whole state (a model read
// back from one predicts every following bit as the uninterrupted one, at any
// lane count), a bad checkpoint is never used, and the runs that write and
// read them stop, resume and clean up as the manual says.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "coding/archive_reader.h"
#include "coding/arithmetic_coder.h"
#include "driver/checkpoint.h"
#include "driver/decompressor.h"
#include "driver/run_lock.h"
#include "driver/sibling_path.h"
#include "platform/file_system.h"
#include "platform/locked_file.h"
#include "platform/process.h"
#include "platform/special_files.h"
#include "platform/users.h"
#include "predictor/bit_predictor.h"
#include "tests/file_helpers.h"
#include "tests/tiny_case.h"
#include "tests/working_directory.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

std::string stderr_of_run(const std::function<void()>& run) {
  testing::internal::CaptureStderr();
  run();
  return testing::internal::GetCapturedStderr();
}

// Maps cut small: the image stays small and the decode fast; both sides of
// every comparison use the same cut.
constexpr size_t kMapCap = size_t{1} << 16;

std::unique_ptr<BitPredictor> small_model(int lanes) {
  return std::make_unique<BitPredictor>(widest_vector_path(), kMapCap, lanes);
}

// The model's probability before every bit, and the bytes, from byte `from`
// of the run on (the decoder and reader standing there).
struct Decoded {
  std::vector<int> probabilities;
  std::vector<uint8_t> bytes;
};

void decode_range(BitPredictor& model, ArithmeticDecoder<BitPredictor>& decoder, uint32_t first, uint32_t total,
                  uint32_t from, uint32_t to, Decoded& out) {
  for (uint32_t at = from; at < to; ++at) {
    if (at == 0 || at == first) decoder.start_stream();
    int c = 0;
    for (int i = 0; i < 8; ++i) {
      out.probabilities.push_back(model.probability());
      c = 2 * c + decoder.decode_bit();
    }
    out.bytes.push_back(static_cast<uint8_t>(c));
    if (at + 1 == first) model.reset_mixer_weights();
  }
  (void)total;
}

class CheckpointState : public InWorkingDirectory {
 protected:
  static void SetUpTestSuite() {
    archive_ = read_bytes(fs::path(QUIRE_TEST_DATA) / "conformance/random/archive");
    first_ = static_cast<uint32_t>(fs::file_size(fs::path(QUIRE_TEST_DATA) / "conformance/random/first.bin"));
    total_ = first_ + static_cast<uint32_t>(fs::file_size(fs::path(QUIRE_TEST_DATA) / "conformance/random/second.bin"));
    auto model = small_model(1);
    ArchiveReader reader(archive_.data(), archive_.size());
    ArithmeticDecoder<BitPredictor> decoder(*model, reader);
    whole_ = std::make_unique<Decoded>();
    decode_range(*model, decoder, first_, total_, 0, total_, *whole_);
  }

  static CheckpointKey key(BitPredictor& model) {
    CheckpointKey k;
    k.layout = fixed_layout();
    k.layout.first_stream_length = first_;
    k.layout.second_stream_length = total_ - first_;
    k.archive = {archive_.size(), 12345};
    k.geometry = model_geometry(model);
    return k;
  }

  // Decodes `at` bytes at `lanes_before` lanes, writes a checkpoint, reads it
  // into a new model at `lanes_after` lanes and decodes the rest.
  static void expect_resume_exact(uint32_t at, int lanes_before, int lanes_after) {
    SCOPED_TRACE("checkpoint after byte " + std::to_string(at) + ", lanes " + std::to_string(lanes_before) +
                 " then " + std::to_string(lanes_after));
    CheckpointContents contents;
    {
      auto model = small_model(lanes_before);
      ArchiveReader reader(archive_.data(), archive_.size());
      ArithmeticDecoder<BitPredictor> decoder(*model, reader);
      Decoded head;
      decode_range(*model, decoder, first_, total_, 0, at, head);
      const int stream = at < first_ ? 0 : 1;
      contents.point = {stream, stream == 0 ? at : at - first_, decoder.registers(), reader.bytes_read(),
                        reader.reads_past_end()};
      CheckpointWriter writer;
      ASSERT_TRUE(writer.write("state", key(*model), contents, *model).ok());
    }
    auto model = small_model(lanes_after);
    CheckpointContents read;
    std::string detail;
    ASSERT_EQ(read_checkpoint("state", key(*model), *model, read, detail), CheckpointRefusal::kNone) << detail;
    ArchiveReader reader(archive_.data(), archive_.size());
    ASSERT_TRUE(reader.resume_at(read.point.archive_offset, read.point.reads_past_end));
    ArithmeticDecoder<BitPredictor> decoder(*model, reader);
    decoder.resume(read.point.registers);
    Decoded tail;
    decode_range(*model, decoder, first_, total_, at, total_, tail);
    const std::vector<int> expected(whole_->probabilities.begin() + 8 * at, whole_->probabilities.end());
    ASSERT_EQ(tail.probabilities.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
      ASSERT_EQ(tail.probabilities[i], expected[i]) << "bit " << i << " after the checkpoint";
    EXPECT_TRUE(std::equal(tail.bytes.begin(), tail.bytes.end(), whole_->bytes.begin() + at));
  }

  static std::vector<uint8_t> archive_;
  static uint32_t first_, total_;
  static std::unique_ptr<Decoded> whole_;
};

std::vector<uint8_t> CheckpointState::archive_;
uint32_t CheckpointState::first_ = 0;
uint32_t CheckpointState::total_ = 0;
std::unique_ptr<Decoded> CheckpointState::whole_;

// Inside the first stream, its last byte, right after the boundary and well
// into the second stream (random bytes reach every corner of the text model).
TEST_F(CheckpointState, ResumedModelPredictsEveryBitAsTheUninterruptedOne) {
  for (const uint32_t at : {1u, first_ - 1, first_ + 1, first_ + 5000}) expect_resume_exact(at, 1, 1);
}

TEST_F(CheckpointState, StateWrittenAtOneLaneCountResumesAtAnother) {
  expect_resume_exact(first_ + 2000, 2, 1);
  expect_resume_exact(first_ + 4000, 1, 2);
}

// The checks of the header, each with its own reason, and the checksum of all.
TEST_F(CheckpointState, BadCheckpointsAreRefusedWithTheirReason) {
  auto model = small_model(1);
  const CheckpointKey good = key(*model);
  {
    ArchiveReader reader(archive_.data(), archive_.size());
    ArithmeticDecoder<BitPredictor> decoder(*model, reader);
    Decoded head;
    decode_range(*model, decoder, first_, total_, 0, 100, head);
    CheckpointContents contents;
    contents.point = {0, 100, decoder.registers(), reader.bytes_read(), 0};
    ASSERT_TRUE(CheckpointWriter().write("good", good, contents, *model).ok());
  }
  const std::vector<uint8_t> bytes = read_bytes("good");
  struct Case {
    const char* what;
    CheckpointRefusal refusal;
    std::vector<uint8_t> file;
    CheckpointKey key;
  };
  const auto flipped = [&](size_t at, uint8_t mask = 0x10) {
    std::vector<uint8_t> b = bytes;
    b[at] ^= mask;
    return b;
  };
  CheckpointKey other_archive = good, other_geometry = good, other_layout = good;
  other_archive.archive.hash ^= 1;
  other_geometry.geometry ^= 1;
  other_layout.layout.output_length += 1;
  const std::vector<Case> cases = {
      {"cut short", CheckpointRefusal::kCutShort, {bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)}, good},
      {"cut in its header", CheckpointRefusal::kCutShort, {bytes.begin(), bytes.begin() + 20}, good},
      {"empty", CheckpointRefusal::kCutShort, {}, good},
      {"one more byte", CheckpointRefusal::kDamaged, [&] { auto b = bytes; b.push_back(0); return b; }(), good},
      {"a byte of the header flipped", CheckpointRefusal::kDamaged, flipped(40), good},
      {"a byte of the state flipped", CheckpointRefusal::kDamaged, flipped(bytes.size() / 2), good},
      {"the last byte flipped", CheckpointRefusal::kDamaged, flipped(bytes.size() - 1), good},
      {"another file", CheckpointRefusal::kNotACheckpoint, flipped(0), good},
      {"another version", CheckpointRefusal::kOtherVersion, flipped(8, 1), good},
      {"another byte order", CheckpointRefusal::kOtherByteOrder, flipped(9, 3), good},
      {"another word size", CheckpointRefusal::kOtherWordSize, flipped(10, 12), good},
      {"another archive", CheckpointRefusal::kOtherArchive, bytes, other_archive},
      {"another geometry", CheckpointRefusal::kOtherGeometry, bytes, other_geometry},
      {"another layout", CheckpointRefusal::kOtherGeometry, bytes, other_layout},
  };
  // One model for all: a reader copes with whatever an earlier refusal left.
  auto fresh = small_model(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    spit("bad", c.file);
    CheckpointContents contents;
    std::string detail;
    EXPECT_EQ(read_checkpoint("bad", c.key, *fresh, contents, detail), c.refusal);
  }
  fresh = small_model(1);
  CheckpointContents contents;
  std::string detail;
  EXPECT_EQ(read_checkpoint("good", good, *fresh, contents, detail), CheckpointRefusal::kNone);
  EXPECT_EQ(contents.point.decoded, 100u);
}

// A reader moved back goes on from there, whatever it had buffered.
TEST_F(CheckpointState, ArchiveReaderResumesAtAnOffset) {
  std::vector<uint8_t> bytes(200000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  spit("bytes", bytes);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen("bytes", "rb"), std::fclose);
  ArchiveReader file(f.get());
  ArchiveReader memory(bytes.data(), bytes.size());
  for (ArchiveReader* reader : {&file, &memory}) {
    for (int i = 0; i < 70000; ++i) reader->next_byte();
    for (const uint64_t at : {uint64_t{100}, uint64_t{150000}, uint64_t{70000}}) {
      ASSERT_TRUE(reader->resume_at(at, 0));
      for (uint64_t k = at; k < at + 1000; ++k) ASSERT_EQ(reader->next_byte(), bytes[k]) << k;
      EXPECT_EQ(reader->bytes_read(), at + 1000);
    }
    EXPECT_FALSE(reader->resume_at(bytes.size() + 1, 0));
  }
}

// Whole runs at a small layout: a first stream of zeros with one of the
// decode's checks and a second of plain text with two.
// A run's checkpoint options and the test's faults.
struct RunSetup {
  CheckpointOptions options;
  FaultInjection faults;
};

class CheckpointRuns : public InWorkingDirectory {
 protected:
  static void SetUpTestSuite() {
    std::string text;
    for (int i = 0; text.size() < 9000; ++i) text += "word" + std::to_string(i % 97) + " and more text ";
    case_ = std::make_unique<TinyCase>(make_tiny_case(text, 4500, kMapCap));
  }
  static void TearDownTestSuite() { case_.reset(); }

  void SetUp() override {
    InWorkingDirectory::SetUp();
    spit("archive", case_->archive);
  }

  static RunSetup every_check() {
    RunSetup o;
    o.faults.map_size_cap = kMapCap;
    o.options.interval_seconds = 0;
    o.faults.checkpoint_every_checks = 1;
    o.options.interrupt_save_seconds = 1e9;
    return o;
  }
  // A run into "document"; its stderr. Lanes stay lanes from the first
  // checkpoint to the last, however busy the machine.
  static std::string run(const RunSetup& setup, int expected_status, int lanes = 1,
                         const std::string& output = "document") {
    FaultInjection faults = setup.faults;
    faults.lane_watch.mode = LaneWatchSettings::Mode::kHold;
    return stderr_of_run([&] {
      EXPECT_EQ(restore_archive(case_->layout, "archive", output, lanes, setup.options, faults), expected_status);
    });
  }
  // The same in a forked child, as `user` when given: how it ended (none,
  // with the reason in `err`, where there is no fork) and its stderr in `err`.
  std::optional<platform::ChildEnd> run_in_child(const RunSetup& setup, std::string& err,
                                                 std::optional<uint32_t> user = std::nullopt) const {
    FaultInjection faults = setup.faults;
    faults.lane_watch.mode = LaneWatchSettings::Mode::kHold;
    const std::string errors = (dir_.parent_path() / ("quire_run_err_" + std::to_string(platform::process_id()))).string();
    std::string why;
    const std::optional<platform::ChildEnd> end = platform::run_forked(
        [&] { return restore_archive(case_->layout, "archive", "document", 1, setup.options, faults); }, errors, user,
        why);
    err = end ? slurp(errors) : why;
    fs::remove(errors);
    return end;
  }
  static void expect_document() { expect_document_with({}); }
  // The document, and beside it only the working file, the archive and `also`.
  static void expect_document_with(std::set<std::string> also) {
    EXPECT_EQ(slurp("document"), case_->document);
    also.insert({"archive", "document", "temp_ZEPO_dict1.dic"});
    EXPECT_EQ(files_in("."), also);
  }

  static std::unique_ptr<TinyCase> case_;
};

std::unique_ptr<TinyCase> CheckpointRuns::case_;

const std::string kCheckpoint = ".document.quire-checkpoint";
const std::string kLock = ".document.quire-lock";

// `name` as a run into "document" spells it: in the folder's real path.
std::string beside_document(const std::string& name) {
  return joined(directory_of(platform::resolved_path("document")), name);
}

// The stop points: each run stopped there, then run again without stops.
TEST_F(CheckpointRuns, StoppedRunsResumeToTheSameDocument) {
  struct Stop {
    const char* what;
    RunSetup options;
    int status;
    bool resumes;
  };
  RunSetup before_first = every_check(), between = every_check(), saving = every_check(),
           text_stages = every_check(), by_time = every_check();
  before_first.faults.checkpoint_every_checks = 10;  // none written yet at the stop
  before_first.faults.interrupt_at_check = 2;
  between.faults.interrupt_at_check = 3;  // from check 2, the interrupt saving nothing
  saving.faults.checkpoint_every_checks = 100;
  saving.options.interrupt_save_seconds = 0;  // the interrupt saves at check 3
  saving.faults.interrupt_at_check = 3;
  text_stages.faults.killed_after_decode = true;  // the last interval's checkpoint stays
  by_time.faults.checkpoint_every_checks = 0;  // due at every check, each committed later (here by the next one or the stop)
  by_time.options.interval_seconds = 1e-9;
  by_time.faults.interrupt_at_check = 3;
  const std::vector<Stop> stops = {{"before the first checkpoint", before_first, 130, false},
                                   {"between two checkpoints", between, 130, true},
                                   {"on an interrupt that saves", saving, 130, true},
                                   {"between two checkpoints by time", by_time, 130, true},
                                   {"during the text stages", text_stages, kExitKilled, true}};
  for (const Stop& s : stops) {
    SCOPED_TRACE(s.what);
    run(s.options, s.status);
    EXPECT_EQ(fs::exists(kCheckpoint), s.resumes);
    EXPECT_FALSE(fs::exists("document"));
    const std::string err = run(every_check(), kExitOk);
    EXPECT_EQ(err.find("resuming at") != std::string::npos, s.resumes) << err;
    expect_document();
    fs::remove("document");
  }
}

// A crash while a checkpoint is written leaves the one before whole; the run
// that resumes removes the temporary files the crashed one left, which its
// lock file records.
TEST_F(CheckpointRuns, CrashWhileWritingKeepsThePreviousCheckpoint) {
  RunSetup crash = every_check();
  crash.faults.crash_writing_after = 5000;
  run(crash, kExitKilled);
  CheckpointContents contents;
  std::string detail;
  auto model = small_model(1);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> archive(std::fopen("archive", "rb"), std::fclose);
  CheckpointKey key{case_->layout, *identify_archive(archive.get()), model_geometry(*model)};
  ASSERT_EQ(read_checkpoint(kCheckpoint, key, *model, contents, detail), CheckpointRefusal::kNone);
  EXPECT_EQ(contents.point.decoded, kTruncationCheckBytes);
  int temporary_outputs = 0;
  for (const std::string& name : files_in("."))
    temporary_outputs += name.rfind(".document.", 0) == 0 && name.find("quire-") == std::string::npos;
  EXPECT_EQ(temporary_outputs, 1);
  const std::string err = run(every_check(), kExitOk);
  EXPECT_NE(err.find("resuming at"), std::string::npos) << err;
  expect_document();
}

// A resumed run killed before its own first checkpoint leaves a temporary
// OUTPUT that no checkpoint names: its lock file's record does, and the next
// run removes it as it resumes from the first run's checkpoint.
TEST_F(CheckpointRuns, KillBeforeAResumedRunsFirstCheckpointLeavesNothingOnceTheNextEnds) {
  RunSetup stop = every_check();
  stop.faults.interrupt_at_check = 3;
  run(stop, 130);
  RunSetup killed = every_check();
  killed.faults.checkpoint_every_checks = 1000;  // none of its own before the kill
  killed.faults.killed_after_decode = true;
  EXPECT_NE(run(killed, kExitKilled).find("resuming at"), std::string::npos);
  EXPECT_TRUE(fs::exists(kCheckpoint));
  const std::string err = run(every_check(), kExitOk);
  EXPECT_NE(err.find("resuming at"), std::string::npos) << err;
  expect_document();
}

// A directory at the checkpoint's path is named, never entered, and left
// (Windows refuses to open it, and says so in its own words).
TEST_F(CheckpointRuns, DirectoryAtTheCheckpointPathIsNotRead) {
  fs::create_directory(kCheckpoint);
  const std::string err = run(every_check(), kExitOk);
#ifdef _WIN32
  const std::string reason = "it cannot be read";
#else
  const std::string reason = "it is not a regular file";
#endif
  EXPECT_NE(err.find("not using the checkpoint '"), std::string::npos) << err;
  EXPECT_NE(err.find("': " + reason), std::string::npos) << err;
  EXPECT_NE(err.find("; starting from the beginning"), std::string::npos) << err;
  EXPECT_EQ(slurp("document"), case_->document);
  EXPECT_TRUE(fs::is_directory(kCheckpoint));
  fs::remove(kCheckpoint);
}

TEST_F(CheckpointRuns, ResumeAcrossLaneCounts) {
  for (const auto& [before, after] : {std::pair{1, 2}, std::pair{2, 1}}) {
    SCOPED_TRACE(std::to_string(before) + " then " + std::to_string(after) + " lanes");
    RunSetup stop = every_check();
    stop.faults.interrupt_at_check = 3;
    run(stop, 130, before);
    const std::string err = run(every_check(), kExitOk, after);
    EXPECT_NE(err.find("resuming at"), std::string::npos) << err;
    expect_document();
    fs::remove("document");
  }
}

// A bad checkpoint is reported by name and reason, the run starts afresh and
// its own checkpoints replace the bad one; --fresh ignores a good one.
TEST_F(CheckpointRuns, BadCheckpointStartsAfreshAndFreshIgnoresAGoodOne) {
  RunSetup stop = every_check();
  stop.faults.interrupt_at_check = 2;
  run(stop, 130);
  std::vector<uint8_t> bad = read_bytes(kCheckpoint);
  bad[bad.size() / 3] ^= 1;
  spit(kCheckpoint, bad);
  RunSetup again = every_check();
  again.faults.interrupt_at_check = 3;
  std::string err = run(again, 130);
  EXPECT_NE(err.find("not using the checkpoint '" + beside_document(kCheckpoint) + "': it is damaged"),
            std::string::npos)
      << err;
  err = run(every_check(), kExitOk);
  EXPECT_NE(err.find("resuming at"), std::string::npos) << err;
  expect_document();

  fs::remove("document");
  run(stop, 130);
  RunSetup fresh = every_check();
  fresh.options.fresh = true;
  err = run(fresh, kExitOk);
  EXPECT_EQ(err.find("resuming"), std::string::npos) << err;
  expect_document();
}

// A damaged archive leaves no checkpoint, even where the run wrote some.
TEST_F(CheckpointRuns, DamagedArchiveLeavesNoCheckpoint) {
  std::vector<uint8_t> cut(case_->archive.begin(), case_->archive.begin() + static_cast<long>(case_->archive.size() / 2));
  spit("archive", cut);
  const std::string err = run(every_check(), kExitFailure);
  EXPECT_NE(err.find("truncated or damaged"), std::string::npos) << err;
  EXPECT_EQ(files_in("."), (std::set<std::string>{"archive", "temp_ZEPO_dict1.dic"}));
}

// --test keeps a checkpoint of its own in the working directory, named after
// the archive, and one that goes on says what it does not check again; a
// restore into "-" stopped there keeps its checkpoint through whole tests.
TEST_F(CheckpointRuns, TestRunKeepsACheckpointOfItsOwnNamedAfterTheArchive) {
  RunSetup stop = every_check();
  stop.faults.interrupt_at_check = 2;
  const auto test_run = [&](const RunSetup& setup, int status) {
    return stderr_of_run(
        [&] { EXPECT_EQ(test_archive(case_->layout, "archive", 1, setup.options, setup.faults), status); });
  };
  const auto restore_run = [&](const RunSetup& setup, int status) {
    return stderr_of_run(
        [&] { EXPECT_EQ(restore_archive(case_->layout, "archive", "-", 1, setup.options, setup.faults), status); });
  };
  restore_run(stop, 130);
  const std::string restores = ".archive.quire-checkpoint";
  const std::vector<uint8_t> restored = read_bytes(restores);
  test_run(stop, 130);
  EXPECT_TRUE(fs::exists(".archive.quire-test-checkpoint"));
  std::string err = test_run(every_check(), kExitOk);
  EXPECT_NE(err.find("resuming at"), std::string::npos) << err;
  EXPECT_NE(err.find("quire: note: the decode up to "), std::string::npos) << err;
  EXPECT_NE(err.find(" was checked by the stopped test, not again\n"), std::string::npos) << err;
  err = test_run(every_check(), kExitOk);
  EXPECT_EQ(err.find("resuming"), std::string::npos) << err;
  EXPECT_EQ(files_in("."), (std::set<std::string>{"archive", restores, "temp_ZEPO_dict1.dic"}));
  EXPECT_EQ(read_bytes(restores), restored);
  testing::internal::CaptureStdout();
  err = restore_run(every_check(), kExitOk);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), case_->document);
  EXPECT_NE(err.find("resuming at"), std::string::npos) << err;
  EXPECT_EQ(files_in("."), (std::set<std::string>{"archive", "temp_ZEPO_dict1.dic"}));
}

// A run beside another into one OUTPUT is refused before it touches any of
// its files, --fresh too; a lock left by a killed run blocks nothing.
TEST_F(CheckpointRuns, SecondRunIntoOneOutputIsRefusedAtOnce) {
  RunSetup stop = every_check();
  stop.faults.interrupt_at_check = 2;
  run(stop, 130);
  const std::vector<uint8_t> checkpoint = read_bytes(kCheckpoint);
  std::set<std::string> before = files_in(".");
  before.insert(kLock);
  {
    RunLock other;
    Status status;
    ASSERT_EQ(other.take("./" + kLock, "restoring into 'document'", status), RunLock::Outcome::kLocked);
    RunSetup fresh = every_check();
    fresh.options.fresh = true;
    for (const RunSetup& options : {every_check(), fresh}) {
      const std::string err = run(options, kExitFailure);
      EXPECT_EQ(err, "quire: another quire (pid " + std::to_string(platform::process_id()) +
                         ") is restoring into 'document'; wait for it or stop it\n");
      EXPECT_EQ(read_bytes(kCheckpoint), checkpoint);
      EXPECT_EQ(files_in("."), before);
    }
    other.abandon();  // as by a kill: the file stays, the lock goes
  }
  const std::string err = run(every_check(), kExitOk);
  EXPECT_NE(err.find("resuming at"), std::string::npos) << err;
  expect_document();
}

// Anything but a plain file at the lock's path refuses the run, never holds it.
TEST_F(CheckpointRuns, LockPathThatIsNoPlainFileRefusesTheRun) {
  std::string why;
  if (!platform::make_fifo(kLock, why)) GTEST_SKIP() << why;
  const std::string err = run(every_check(), kExitFailure);
  EXPECT_NE(err.find("cannot open output file 'document': the lock file '" + beside_document(kLock) +
                     "' is not a regular file"),
            std::string::npos)
      << err;
  EXPECT_EQ(files_in("."), (std::set<std::string>{"archive", kLock}));
}

// The next run removes exactly what the record names that is a plain file
// of the run's temporary patterns beside OUTPUT.
TEST_F(CheckpointRuns, RecordedTemporariesAloneAreRemoved) {
  const std::string s(1, platform::kPathSeparator);
  for (const char* name : {".document.AbC123", ".document.quire-checkpoint.xY9zZ0", ".document.Unrec1", "keep",
                           ".document.ab", ".other.AbC123"})
    spit(name, {1, 2, 3});
  fs::create_directory(".document.Dir123");
  // Names alone, escaped as the record writes them; a path is no name of the folder.
  std::ofstream(kLock) << "pid 1\ntemporary %2Edocument.AbC123\ntemporary .document.quire-checkpoint.xY9zZ0\n"
                          "temporary keep\ntemporary .document.ab\ntemporary .other.AbC123\n"
                          "temporary .document.Dir123\ntemporary archive\ntemporary ."
                       << s << ".document.Unrec1\n";
  run(every_check(), kExitOk);
  EXPECT_EQ(slurp("document"), case_->document);
  EXPECT_EQ(files_in("."), (std::set<std::string>{"archive", "document", "temp_ZEPO_dict1.dic", ".document.Unrec1",
                                                  "keep", ".document.ab", ".other.AbC123", ".document.Dir123"}));
}

// Every entry under the working directory (links not entered), as "dir/name".
std::set<std::string> tree() {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator("."))
    names.insert(entry.path().lexically_relative(".").generic_string());
  return names;
}

const std::string kWorkingFile = "temp_ZEPO_dict1.dic";

// However a killed run's OUTPUT was spelled, the next run into the same file
// resumes from its checkpoint and removes every temporary file it left: the
// folder then holds only the next run's files.
TEST_F(CheckpointRuns, KilledRunsFilesAreFoundWhateverTheSpellingOfOutput) {
  struct Case {
    const char* what;
    std::string killed_as, rerun_as, document;
    std::set<std::string> left;
    bool linked_folder = false;  // "link" to "real", made for the case
  };
  const std::vector<Case> cases = {
      {"absolute, then relative", (dir_ / "document").string(), "document", "document",
       {"archive", "document", kWorkingFile}},
#ifdef _WIN32
      {"in another case", "document", "DOCUMENT", "DOCUMENT", {"archive", "DOCUMENT", kWorkingFile}},
#else
      {"with a newline in the name", "two\nlines", "two\nlines", "two\nlines", {"archive", "two\nlines", kWorkingFile}},
#endif
      {"through a linked folder, then the folder itself", "link/document", "real/document", "real/document",
       {"archive", "link", "real", "real/document", kWorkingFile}, true},
  };
  std::string why;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.linked_folder && !(fs::create_directory("real") && platform::make_symlink("real", "link", why))) continue;
    RunSetup crash = every_check();
    crash.faults.crash_writing_after = 5000;
    run(crash, kExitKilled, 1, c.killed_as);
    const std::string err = run(every_check(), kExitOk, 1, c.rerun_as);
    EXPECT_NE(err.find("resuming at"), std::string::npos) << err;
    EXPECT_EQ(slurp(c.document), case_->document);
    EXPECT_EQ(tree(), c.left);
    fs::remove(c.document);
  }
  if (!why.empty()) GTEST_SKIP() << "no linked folder: " << why << "; the other spellings were checked";
}

// A link to an OUTPUT that is not there yet stands for the file it names: a
// run through it is refused while another holds that OUTPUT, and writes the
// document where the link points, the link left in place.
TEST_F(CheckpointRuns, LinkToNothingYetStandsForTheFileItNames) {
  fs::create_directory("b");
  fs::create_directory("c");
  std::string why;
  if (!platform::make_symlink("../b/document", "c/link", why)) GTEST_SKIP() << why;
  {
    RunLock holder;
    Status status;
    ASSERT_EQ(holder.take(lock_path("archive", "b/document"), "restoring into 'b/document'", status),
              RunLock::Outcome::kLocked);
    const std::set<std::string> before = tree();
    const std::string err = run(every_check(), kExitFailure, 1, "c/link");
    EXPECT_EQ(err, "quire: another quire (pid " + std::to_string(platform::process_id()) +
                       ") is restoring into 'b/document'; wait for it or stop it\n");
    EXPECT_EQ(tree(), before);
  }
  run(every_check(), kExitOk, 1, "c/link");
  EXPECT_EQ(slurp("b/document"), case_->document);
  EXPECT_TRUE(fs::is_symlink("c/link"));
  EXPECT_EQ(tree(), (std::set<std::string>{"archive", "b", "b/document", "c", "c/link", kWorkingFile}));
}

// A lock file removed under its holder: another run takes the name, which the
// holder's end leaves to it and which refuses a third run; the holder knows
// it lost the name (says so once) and takes it back once it is free.
TEST_F(CheckpointRuns, LockFileRemovedUnderItsHolderIsTheNextHoldersAlone) {
  const std::string path = lock_path("archive", "document");
  Status status;
  {
    auto holder = std::make_unique<RunLock>();
    ASSERT_EQ(holder->take(path, "restoring into 'document'", status), RunLock::Outcome::kLocked);
    EXPECT_TRUE(holder->still_named());
    fs::remove(path);
    if (platform::name_exists(path)) GTEST_SKIP() << "a file removed while open keeps its name here until it is closed";
    RunLock next;
    ASSERT_EQ(next.take(path, "restoring into 'document' next", status), RunLock::Outcome::kLocked);
    const std::string err = stderr_of_run([&] {
      EXPECT_FALSE(holder->still_named());
      EXPECT_FALSE(holder->still_named());
    });
    EXPECT_EQ(err, "quire: warning: the lock file '" + path +
                       "' was taken away; no checkpoints while another file has its name\n");
    holder.reset();
    EXPECT_TRUE(fs::exists(path));
    RunLock third;
    EXPECT_EQ(third.take(path, "a third run", status), RunLock::Outcome::kHeld);
    EXPECT_NE(status.message().find(") is restoring into 'document' next;"), std::string::npos) << status.message();
  }
  EXPECT_FALSE(fs::exists(path));
  RunLock holder;
  ASSERT_EQ(holder.take(path, "restoring into 'document'", status), RunLock::Outcome::kLocked);
  fs::remove(path);
  stderr_of_run([&] { EXPECT_TRUE(holder.still_named()); });
  EXPECT_TRUE(fs::exists(path));
}

// A lock file that the user's own run could not have made is neither obeyed
// nor written: the run names it, why and whose it is, and stops; every file
// its record names, and the file it is a link of, stay as they were.
TEST_F(CheckpointRuns, LockFileNotTheUsersOwnIsNeitherObeyedNorWritten) {
  const std::string record = "pid 1\ntemporary .document.AbC123\n";
  struct Case {
    const char* what;
    std::function<bool(std::string&)> plant;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"another user's",
       [&](std::string& why) {
         std::ofstream(kLock) << record;
         return platform::give_to_another_user(kLock, why);
       },
       "belongs to another user"},
      {"writable by others",
       [&](std::string& why) {
         std::ofstream(kLock) << record;
         return platform::make_writable_by_others(kLock, why);
       },
       "may be written by others than its owner"},
      {"a second link of a file",
       [&](std::string&) {
         std::ofstream("linked") << record;
         fs::create_hard_link("linked", kLock);
         return true;
       },
       "is a hard link to another file"},
  };
  std::string skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    spit(".document.AbC123", {1, 2, 3});
    std::string why;
    if (c.plant(why)) {
      std::map<std::string, std::string> before, after;
      for (const std::string& name : files_in(".")) before[name] = slurp(name);
      const std::string err = run(every_check(), kExitFailure);
      EXPECT_NE(err.find("the lock file '" + beside_document(kLock) + "' " + c.reason + " (owner: "),
                std::string::npos)
          << err;
      EXPECT_NE(err.find("; quire neither obeys nor replaces it: "), std::string::npos) << err;
      for (const std::string& name : files_in(".")) after[name] = slurp(name);
      EXPECT_EQ(after, before);
    } else {
      skipped += std::string(c.what) + ": " + why + "; ";
    }
    for (const std::string& name : files_in("."))
      if (name != "archive") fs::remove(name);
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped << "the others were checked";
}

// A holder whose process is gone holds the lock only until the system has
// torn it down: the next run waits for that, briefly, rather than refusing.
TEST_F(CheckpointRuns, HolderThatIsGoneIsWaitedForBriefly) {
  platform::LockedFile gone;
  platform::SystemError error;
  platform::LockDoubt doubt = platform::LockDoubt::kNone;
  ASSERT_EQ(gone.lock(kLock, error, doubt), platform::LockOutcome::kLocked);
  gone.rewrite("pid 999999999\n");
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    gone.unlock();
  });
  run(every_check(), kExitOk);
  release.join();
  expect_document();
}

// What stands at the checkpoint's path and may not be read is named with
// the reason, never waited on, and left until the run's own first
// checkpoint replaces it.
TEST_F(CheckpointRuns, CheckpointThatIsNotTheUsersOwnPlainFileIsNotRead) {
  RunSetup stop = every_check();
  stop.faults.interrupt_at_check = 2;
  run(stop, 130);
  fs::rename(kCheckpoint, "good");
  struct Case {
    const char* what;
    std::function<bool(std::string&)> plant;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"a FIFO", [](std::string& why) { return platform::make_fifo(kCheckpoint, why); }, "it is not a regular file"},
      {"a symlink to a good one", [](std::string& why) { return platform::make_symlink("good", kCheckpoint, why); },
       "it is a symbolic link"},
      {"writable by others",
       [](std::string& why) {
         fs::copy_file("good", kCheckpoint);
         return platform::make_writable_by_others(kCheckpoint, why);
       },
       "others may write to it"},
      {"another user's",
       [](std::string& why) {
         fs::copy_file("good", kCheckpoint);
         return platform::give_to_another_user(kCheckpoint, why);
       },
       "it belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    if (!c.plant(why)) {
      std::printf("skipped %s: %s\n", c.what, why.c_str());
      fs::remove(kCheckpoint);
      continue;
    }
    // A failing run that wrote no checkpoint of its own leaves it as it is.
    const std::vector<uint8_t> whole = read_bytes("archive");
    spit("archive", {whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)});
    RunSetup none_due = every_check();
    none_due.faults.checkpoint_every_checks = 1000;
    std::string err = run(none_due, kExitFailure);
    EXPECT_NE(err.find("not using the checkpoint '" + beside_document(kCheckpoint) +
                       "': " + c.reason + "; starting from the beginning"),
              std::string::npos)
        << err;
    EXPECT_TRUE(platform::name_exists(kCheckpoint));
    spit("archive", whole);
    err = run(every_check(), kExitOk);
    EXPECT_EQ(err.find("resuming"), std::string::npos) << err;
    EXPECT_EQ(slurp("document"), case_->document);
    EXPECT_EQ(files_in("."), (std::set<std::string>{"archive", "document", "temp_ZEPO_dict1.dic", "good"}));
    fs::remove("document");
  }
}

// --fresh removes the checkpoint's name whatever its links and never
// resumes; a link's target stays.
TEST_F(CheckpointRuns, FreshNeverResumesAndRemovesOnlyTheName) {
  RunSetup stop = every_check(), fresh = every_check();
  stop.faults.interrupt_at_check = 2;
  fresh.options.fresh = true;
  fresh.faults.interrupt_at_check = 1;  // stopped before any checkpoint of its own
  for (const bool symlink : {false, true}) {
    SCOPED_TRACE(symlink ? "a symlink" : "a second hard link");
    run(stop, 130);
    if (symlink) {
      fs::rename(kCheckpoint, "backup");
      std::string why;
      if (!platform::make_symlink("backup", kCheckpoint, why)) continue;
    } else {
      fs::create_hard_link(kCheckpoint, "backup");
    }
    const std::vector<uint8_t> backup = read_bytes("backup");
    const std::string err = run(fresh, 130);
    EXPECT_EQ(err.find("resuming"), std::string::npos) << err;
    EXPECT_FALSE(platform::name_exists(kCheckpoint));
    EXPECT_EQ(read_bytes("backup"), backup);
    fs::remove("backup");
  }
}

// An archive at the checkpoint's path is never written nor removed:
// checkpoints are off.
TEST_F(CheckpointRuns, CheckpointPathThatIsTheArchiveTurnsCheckpointsOff) {
  fs::copy_file("archive", kCheckpoint);
  RunSetup fresh = every_check();
  fresh.options.fresh = true;
  for (const RunSetup& options : {every_check(), fresh}) {
    const std::string err = stderr_of_run(
        [&] { EXPECT_EQ(restore_archive(case_->layout, kCheckpoint, "document", 1, options.options, options.faults), kExitOk); });
    EXPECT_NE(err.find("quire: note: the checkpoint '" + beside_document(kCheckpoint) +
                       "' is the archive itself; no checkpoints"),
              std::string::npos)
        << err;
    EXPECT_EQ(read_bytes(kCheckpoint), case_->archive);
    EXPECT_EQ(slurp("document"), case_->document);
  }
}

// A file-size limit below the checkpoint's size fails its write, with the
// one warning; the run goes on to the document.
TEST_F(CheckpointRuns, FileSizeLimitTurnsCheckpointsOffAndTheRunGoesOn) {
  platform::FileSizeLimit limit;
  std::string why;
  if (!limit.set(std::max<uint64_t>(case_->archive.size(), case_->document.size()) + 65536, why))
    GTEST_SKIP() << why;
  const std::string err = run(every_check(), kExitOk);
  EXPECT_NE(err.find("quire: warning: cannot write the checkpoint"), std::string::npos) << err;
  EXPECT_NE(err.find("; going on without checkpoints"), std::string::npos) << err;
  expect_document();
}

// "43%: byte 4,500 of 9,000" from the line of `err` that starts with `lead`.
std::string place_after(const std::string& err, const std::string& lead) {
  const size_t at = err.find(lead);
  if (at == std::string::npos) return "(no '" + lead + "' in: " + err + ")";
  const size_t from = at + lead.size();
  return err.substr(from, err.find_first_of(" (;\n", err.find("of ", from) + 3) - from);
}

// A checkpoint that finds no room leaves the one before and says where that
// one stands, once for a run of such intervals; the next interval tries
// again, and a kill after it loses nothing more than one without them.
TEST_F(CheckpointRuns, CheckpointWithoutRoomIsTriedAgainAtTheNextInterval) {
  RunSetup first_only = every_check();
  first_only.faults.interrupt_at_check = 2;
  const std::string first = place_after(run(first_only, 130), "continues the run from ");
  RunSetup killed = every_check();
  killed.faults.killed_after_decode = true;
  run(killed, kExitKilled);
  const std::string last = place_after(run(every_check(), kExitOk), "resuming at ");
  ASSERT_NE(first, last);
  fs::remove("document");
  struct Case {
    const char* what;
    uint32_t first, last;
    std::string stays;
  };
  const std::vector<Case> cases = {{"the second", 2, 2, "the one at " + first + " stays"},
                                   {"the first two", 1, 2, "none is saved yet"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunSetup full = killed;
    full.faults.no_room_first = c.first;
    full.faults.no_room_last = c.last;
    const std::string err = run(full, kExitKilled);
    const std::string warning =
        "quire: warning: cannot write the checkpoint '" + beside_document(kCheckpoint) + "': no room for it: ";
    EXPECT_NE(err.find(warning), std::string::npos) << err;
    EXPECT_EQ(err.find(warning), err.rfind(warning)) << err;
    EXPECT_NE(err.find("(a new one needs room beside the one it replaces); " + c.stays +
                       ", and the next interval tries again\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(place_after(run(every_check(), kExitOk), "resuming at "), last);
    expect_document();
    fs::remove("document");
  }
}

// Past a soft CPU limit the system sends SIGXCPU again every CPU second: the
// repeats while the save runs are the same signal, and the run ends with that
// checkpoint, which the same command resumes; SIGINT during the save still
// ends the run at once, the checkpoint before kept.
TEST_F(CheckpointRuns, RepeatedCpuLimitSignalsAreOneInterrupt) {
  struct Case {
    const char* what;
    bool interrupted;
    int status;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"SIGXCPU, twice again while saving", false, 128 + 24,
       "quire: interrupted; the same command continues the run from "},
      {"SIGXCPU, then SIGINT while saving", true, 130,
       "quire: interrupted again; the previous checkpoint is kept: the same command continues the run from "}};
  std::set<std::string> places;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunSetup limited = every_check();
    limited.options.interrupt_save_seconds = 0;
    limited.faults.cpu_limit_at_check = 2;
    limited.faults.interrupted_while_saving = c.interrupted;
    std::string err;
    const std::optional<platform::ChildEnd> end = run_in_child(limited, err);
    if (!end) GTEST_SKIP() << err;
    EXPECT_EQ(end->exit_code, c.status) << err;
    const std::string stopped_at = place_after(err, c.says);
    EXPECT_EQ(place_after(run(every_check(), kExitOk), "resuming at "), stopped_at);
    places.insert(stopped_at);
    expect_document();
    fs::remove("document");
  }
  EXPECT_EQ(places.size(), 2u);  // the save at the limit, and the checkpoint before it
}

// Another user's file at the checkpoint's name in a sticky folder, which
// this user cannot replace: the run says whose it is, keeps its checkpoints
// under a name of its own, and the same command resumes from that; the
// other's file stays as it was.
TEST_F(CheckpointRuns, AnotherUsersCheckpointInAStickyFolderCostsNothing) {
  if (!platform::owner_id(".")) GTEST_SKIP() << "this system does not tell files apart by owner";
  if (platform::user_id() != 0) GTEST_SKIP() << "needs root, to plant another user's file and run as a third";
  const uint32_t user = 65533;
  fs::permissions(dir_, fs::perms::all | fs::perms::sticky_bit);
  spit(kCheckpoint, {1, 2, 3});
  fs::permissions(kCheckpoint, fs::perms::owner_read | fs::perms::owner_write);
  std::string why;
  ASSERT_TRUE(platform::give_to_another_user(kCheckpoint, why)) << why;
  const uint32_t owner = *platform::owner_id(kCheckpoint);
  const std::string own = kCheckpoint + "-uid" + std::to_string(user);
  const auto run_as_user = [&](const RunSetup& setup, int status) {
    std::string err;
    const std::optional<platform::ChildEnd> end = run_in_child(setup, err, user);
    EXPECT_EQ(end ? end->exit_code : -1, status) << err;
    return err;
  };
  RunSetup stop = every_check();
  stop.faults.interrupt_at_check = 3;
  std::string err = run_as_user(stop, 130);
  const std::string note = "quire: note: the checkpoint '" + beside_document(kCheckpoint) +
                           "' belongs to another user, " + platform::user_name(owner) +
                           (platform::user_name(owner).empty() ? "" : " ") + "(uid " + std::to_string(owner) +
                           "), and cannot be replaced here; this run keeps its own in '" + beside_document(own) +
                           "'\n";
  EXPECT_NE(err.find(note), std::string::npos) << err;
  EXPECT_EQ(err.find(note), err.rfind(note)) << err;
  EXPECT_EQ(platform::owner_id(own), user);
  err = run_as_user(every_check(), kExitOk);
  EXPECT_NE(err.find("resuming at"), std::string::npos) << err;
  expect_document_with({kCheckpoint});
  EXPECT_EQ(read_bytes(kCheckpoint), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(platform::owner_id(kCheckpoint), owner);
}

// A re-hashed checkpoint whose archive offset is not where its decoder's
// code register was read from is refused as damaged.
TEST_F(CheckpointRuns, CheckpointAtAnotherArchiveOffsetIsRefused) {
  constexpr size_t kArchiveOffsetAt = 16 + 4 * 8 + 11 * 4 + 5 * 4;
  RunSetup stop = every_check();
  stop.faults.interrupt_at_check = 3;
  for (const int64_t shift : {-1, 1, -4}) {
    SCOPED_TRACE(shift);
    run(stop, 130);
    std::vector<uint8_t> bytes = read_bytes(kCheckpoint);
    uint64_t offset = 0;
    std::memcpy(&offset, bytes.data() + kArchiveOffsetAt, sizeof offset);
    offset = static_cast<uint64_t>(static_cast<int64_t>(offset) + shift);
    std::memcpy(bytes.data() + kArchiveOffsetAt, &offset, sizeof offset);
    reseal_checkpoint(bytes);
    spit(kCheckpoint, bytes);
    fs::permissions(kCheckpoint, fs::perms::owner_read | fs::perms::owner_write);
    const std::string err = run(every_check(), kExitOk);
    EXPECT_NE(err.find("': it is damaged; starting from the beginning"), std::string::npos) << err;
    expect_document();
    fs::remove("document");
  }
}

// With more than the interrupt's minute unsaved at the decode's end, the
// streams are saved, no model: a stop in the text stages goes on with them.
TEST_F(CheckpointRuns, StopInTheTextStagesContinuesWithThem) {
  RunSetup stop = every_check();
  stop.faults.checkpoint_every_checks = 1000;  // none during the decode
  stop.options.interrupt_save_seconds = 0;
  stop.faults.killed_after_decode = true;
  run(stop, kExitKilled);
  const uint64_t streams = uint64_t{case_->layout.first_stream_length} + case_->layout.second_stream_length;
  EXPECT_GT(fs::file_size(kCheckpoint), streams);
  EXPECT_LT(fs::file_size(kCheckpoint), streams + 1000);
  const std::string err = run(every_check(), kExitOk);
  EXPECT_NE(err.find("quire: resuming with the text stages, the decode done (checkpoint '"), std::string::npos) << err;
  expect_document();
}

}  // namespace
}  // namespace quire
