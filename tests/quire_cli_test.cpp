// The decompressor's command line: usage, file errors, truncated archives and
// what a failed run leaves on disk. Only fast-failing runs: a whole document
// takes far too long at the fixed layout (the phases are tested at a small
// layout in driver_phases_test).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/special_files.h"
#include "tests/file_helpers.h"

namespace {

namespace fs = std::filesystem;
namespace platform = quire::platform;

using Args = std::vector<std::string>;

struct CliRun {
  int exit_code;
  std::string out, err;
};

class QuireCli : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quire_cli_" + std::to_string(platform::process_id()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // `out`: where its standard output goes, out.txt when not given.
  CliRun quire(Args args, const platform::Redirect& out = platform::Redirect::file("out.txt")) {
    args.insert(args.begin(), QUIRE_BINARY_DIR "/quire");
    std::ofstream(dir_ / "out.txt", std::ios::trunc).close();
    const int code = platform::run(args, {dir_.string(), out, platform::Redirect::file("err.txt")});
    return {code, slurp(dir_ / "out.txt"), slurp(dir_ / "err.txt")};
  }

  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }

  // The files of the working directory apart from the captured output.
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    names.erase("out.txt");
    names.erase("err.txt");
    return names;
  }

  fs::path dir_;
};

// Too short for even the first stream: `quire` fails at the first check.
const std::string kCutArchive("\x12\x34\x56\x78\x9a", 5);
const char* const kWorkingFile = "temp_ZEPO_dict1.dic";

std::string joined(const Args& args) {
  std::string line;
  for (const std::string& a : args) line += "'" + a + "' ";
  return line;
}

TEST_F(QuireCli, WrongArgumentsPrintUsageAndExit2) {
  for (const Args& args : std::vector<Args>{{},
                                            {"onlyone"},
                                            {"a", "b", "c"},
                                            {"", "out"},
                                            {"--test"},
                                            {"--test", ""},
                                            {"--test", "a", "b"},
                                            {"--threads", "0", "a", "b"},
                                            {"--threads", "7", "a", "b"},
                                            {"--threads", "x", "a", "b"},
                                            {"a", "b", "--threads"}}) {
    const CliRun r = quire(args);
    EXPECT_EQ(r.exit_code, 2) << joined(args);
    EXPECT_NE(r.err.find("usage: quire [--threads N] [--checkpoint-every MINUTES] [--fresh] ARCHIVE OUTPUT"), std::string::npos) << joined(args);
    EXPECT_NE(r.err.find("       quire --help | --version"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
}

TEST_F(QuireCli, HelpAndVersionGoToStdout) {
  for (const Args& args : std::vector<Args>{{"--help"}, {"--version"}, {"--threads", "2", "--help"},
                                            {"--help", "--version"}, {"--threads", "0", "--version"}}) {
    const CliRun r = quire(args);
    EXPECT_EQ(r.exit_code, 0) << joined(args);
    EXPECT_FALSE(r.out.empty());
    EXPECT_TRUE(r.err.empty());
  }
  EXPECT_NE(quire({"--help"}).out.find("--test ARCHIVE"), std::string::npos);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUIRE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUIRE_SANITIZED 1
#endif
#endif

// With less address space than the model needs, both programs say how much
// it needs and what was refused, exit 1 and leave every file as it was.
TEST_F(QuireCli, TooLittleMemoryIsNamedAndNothingIsLeft) {
#if defined(_WIN32) || defined(QUIRE_SANITIZED)
  GTEST_SKIP() << "needs a shell's ulimit, and no sanitizer's shadow memory";
#else
  fs::copy_file(std::string(QUIRE_TEST_DATA) + "/conformance/random/archive", dir_ / "archive");
  write("old", "old");
  const std::string lab = QUIRE_BINARY_DIR "/quire-lab";
  const std::pair<Args, std::string> cases[] = {
      {{QUIRE_BINARY_DIR "/quire", "archive", "old"}, "quire: not enough memory: the restore needs about 930 MiB (a block of "},
      {{QUIRE_BINARY_DIR "/quire", "--test", "archive"}, "quire: not enough memory: the restore needs about 930 MiB ("},
      {{lab, "decode", "archive", "3000", "9000", "old", "second"},
       "quire-lab: not enough memory: the decode command needs about 930 MiB ("},
      {{lab, "encode", "old", "old", "new"}, "quire-lab: not enough memory: the encode command needs about 930 MiB ("},
  };
  for (const auto& [command, message] : cases) {
    Args args = {"/bin/sh", "-c", "ulimit -v 600000 && exec \"$@\"", "sh"};
    args.insert(args.end(), command.begin(), command.end());
    const int code = platform::run(args, {dir_.string(), platform::Redirect::file("out.txt"),
                                          platform::Redirect::file("err.txt")});
    const std::string err = slurp(dir_ / "err.txt");
    EXPECT_EQ(code, 1) << joined(command) << err;
    EXPECT_EQ(err.rfind(message, 0), 0u) << joined(command) << err;
    EXPECT_NE(err.find(" could not be had)\n"), std::string::npos) << err;
    EXPECT_EQ(files(), (std::set<std::string>{"archive", "old"})) << joined(command);
    EXPECT_EQ(slurp(dir_ / "old"), "old");
  }
#endif
}

// A file-size limit below the document is a reason the output cannot be
// written, as no room is, never an interrupt: exit 1 before any decoding,
// and neither a temporary file nor a change to OUTPUT is left.
TEST_F(QuireCli, FileSizeLimitBelowTheDocumentIsAnErrorOfTheOutput) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file-size limit";
#else
  write("archive", kCutArchive);
  write("old.out", "an older document");
  for (const std::string output : {"new.out", "old.out"}) {
    const Args args = {"/bin/sh", "-c", "ulimit -f 50000 && exec \"$@\"", "sh", QUIRE_BINARY_DIR "/quire", "archive",
                       output};
    const int code = platform::run(args, {dir_.string(), platform::Redirect::file("out.txt"),
                                          platform::Redirect::file("err.txt")});
    EXPECT_EQ(code, 1) << output;
    EXPECT_EQ(slurp(dir_ / "err.txt"), "quire: cannot write the output '" + output + "': File too large\n");
    EXPECT_EQ(files(), (std::set<std::string>{"archive", "old.out"})) << output;
  }
  EXPECT_EQ(slurp(dir_ / "old.out"), "an older document");
#endif
}

// An archive that cannot be opened, or is a directory, is refused when it is
// opened, before anything else is made.
TEST_F(QuireCli, UnopenableArchiveIsNamedAndNothingIsCreated) {
  fs::create_directory(dir_ / "adir");
  for (const auto& [archive, why] : {std::pair{"no-such-archive", "No such file"}, {"adir", "Is a directory"}}) {
    for (const Args& args : std::vector<Args>{{archive, "result.out"}, {"--test", archive}}) {
      const CliRun r = quire(args);
      EXPECT_EQ(r.exit_code, 1) << joined(args);
      EXPECT_NE(r.err.find(std::string("cannot open archive '") + archive + "': " + why), std::string::npos) << r.err;
      EXPECT_EQ(files(), (std::set<std::string>{"adir"})) << joined(args);
    }
  }
}

// The output is checked before any decoding: a missing directory, a path
// through a regular file, a directory as OUTPUT.
TEST_F(QuireCli, UnwritableOutputIsNamedAndNothingIsLeft) {
  write("archive", "x");
  for (const char* output : {"no-such-dir/result.out", "archive/result.out"}) {
    const CliRun r = quire({"archive", output});
    EXPECT_EQ(r.exit_code, 1) << output;
    EXPECT_NE(r.err.find(output), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("temporary file"), std::string::npos) << r.err;
    EXPECT_EQ(files(), (std::set<std::string>{"archive"}));
  }
  fs::create_directory(dir_ / "folder");
  const CliRun r = quire({"archive", "folder"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("cannot open output file 'folder': Is a directory"), std::string::npos) << r.err;
  EXPECT_EQ(files(), (std::set<std::string>{"archive", "folder"}));
  EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
}

// The archive or the working file named as OUTPUT by any path, standard
// output appending to either included, is refused before anything is
// written: the run would overwrite it before it knows that it can write the
// document.
TEST_F(QuireCli, OutputThatIsTheArchiveOrTheWorkingFileIsRefused) {
  write("archive", kCutArchive);
  write(kWorkingFile, "precious");
  fs::create_hard_link(dir_ / "archive", dir_ / "hard");
  fs::create_hard_link(dir_ / kWorkingFile, dir_ / "hard-work");
  struct Case {
    std::string output, is;  // OUTPUT, and the file it is
    platform::Redirect out = platform::Redirect::file("out.txt");
  };
  std::vector<Case> cases = {{"archive", "the archive 'archive' itself"},
                             {"./archive", "the archive 'archive' itself"},
                             {"hard", "the archive 'archive' itself"},
                             {(dir_ / "archive").string(), "the archive 'archive' itself"},
                             {"-", "the archive 'archive' itself", {platform::Redirect::kAppend, "archive"}},
                             {kWorkingFile, "the working file ./temp_ZEPO_dict1.dic"},
                             {"hard-work", "the working file ./temp_ZEPO_dict1.dic"},
                             {"-", "the working file ./temp_ZEPO_dict1.dic", {platform::Redirect::kAppend, kWorkingFile}}};
  std::set<std::string> present = {"archive", "hard", kWorkingFile, "hard-work"};
  std::string why;
  const bool linked = platform::make_symlink("archive", (dir_ / "link").string(), why) &&
                      platform::make_symlink(kWorkingFile, (dir_ / "link-work").string(), why);
  if (linked) {
    cases.push_back({"link", "the archive 'archive' itself"});
    cases.push_back({"link-work", "the working file ./temp_ZEPO_dict1.dic"});
    present.insert({"link", "link-work"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output + (c.out.kind == platform::Redirect::kAppend ? " >> " + c.out.path : ""));
    const CliRun r = quire({"archive", c.output}, c.out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("the output '" + c.output + "' is " + c.is), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("truncated"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir_ / "archive"), kCutArchive);
    EXPECT_EQ(slurp(dir_ / kWorkingFile), "precious");
    EXPECT_EQ(files(), present);
  }
  if (!linked) GTEST_SKIP() << "no symlink planted (" << why << "); the other paths were checked";
}

// An archive named like the working file is never overwritten by it.
TEST_F(QuireCli, ArchiveNamedLikeTheWorkingFileIsNotOverwritten) {
  write(kWorkingFile, kCutArchive);
  const CliRun r = quire({kWorkingFile, "result.out"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("warning: the archive is the working file"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(dir_ / kWorkingFile), kCutArchive);
  EXPECT_EQ(files(), (std::set<std::string>{kWorkingFile}));
}

// A failed run leaves no new file and an existing OUTPUT as it was.
TEST_F(QuireCli, TruncatedArchiveFailsAndLeavesOutputAlone) {
  write("archive", kCutArchive);
  write("old.out", "an older document");
  for (const char* output : {"new.out", "old.out"}) {
    const CliRun r = quire({"archive", output});
    EXPECT_EQ(r.exit_code, 1) << output;
    EXPECT_NE(r.err.find("the archive 'archive' (5 bytes) is truncated or damaged: it ran out within the first 4096 "
                         "bytes of the first stream (of 465212)"), std::string::npos) << r.err;
    EXPECT_EQ(files(), (std::set<std::string>{"archive", "old.out"}));
  }
  EXPECT_EQ(slurp(dir_ / "old.out"), "an older document");
  const CliRun r = quire({"--test", "archive"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("truncated"), std::string::npos) << r.err;
  EXPECT_EQ(files(), (std::set<std::string>{"archive", "old.out"}));
}

// With four lanes a cut or damaged archive ends the run as with one: a clear
// message, exit 1, no file left, and the process ends (its threads joined).
TEST_F(QuireCli, FailingArchivesEndTheRunInLanes) {
  const std::string whole = slurp(QUIRE_TEST_DATA "/conformance/random/archive");
  std::string damaged = whole;
  for (size_t i = 50; i < damaged.size(); i += 499) damaged[i] = static_cast<char>(damaged[i] ^ 0x33);
  for (const std::string& bytes : {whole.substr(0, whole.size() / 2), damaged}) {
    write("archive", bytes);
    const CliRun r = quire({"--threads", "4", "archive", "new.out"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    // A flipped byte can end the decode early too, so the message names both causes.
    EXPECT_NE(r.err.find("the archive 'archive' (" + std::to_string(bytes.size()) + " bytes) is truncated or damaged: "),
              std::string::npos) << r.err;
    EXPECT_EQ(files(), (std::set<std::string>{"archive"}));
  }
}

// A whole first stream (the long conformance case's, which decodes to real
// dictionary material) and the start of a second: the working file is written
// between the streams as before, then the cut is found early in the second.
TEST_F(QuireCli, CutSecondStreamFailsEarlyAfterTheWorkingFile) {
  constexpr size_t kFirstStreamArchiveBytes = 131507;
  const std::string whole = slurp(QUIRE_TEST_DATA "/conformance/text-long/archive");
  ASSERT_GT(whole.size(), kFirstStreamArchiveBytes + 2000);
  write("archive", whole.substr(0, kFirstStreamArchiveBytes + 2000));
  write("result.out", "an older document");
  const CliRun r = quire({"archive", "result.out"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("bytes of the second stream (of 60920054)"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(dir_ / "result.out"), "an older document");
  EXPECT_EQ(files(), (std::set<std::string>{"archive", "result.out", kWorkingFile}));
  EXPECT_EQ(fs::file_size(dir_ / kWorkingFile), 465211u);
}

// A filesystem too small for the document fails the run at once: the room is
// claimed before any decoding (a cut archive would otherwise be reported as
// truncated). Neither a temporary file nor a change to OUTPUT is left.
TEST_F(QuireCli, FilesystemWithoutRoomForTheDocumentFailsBeforeDecoding) {
  const fs::path mount_point = dir_ / "small";
  fs::create_directory(mount_point);
  platform::SmallFilesystem small;
  if (std::string why; !small.mount(mount_point.string(), 50, why)) {
    GTEST_SKIP() << "this machine cannot mount a small filesystem here: " << why;
  }
  write("archive", kCutArchive);
  write("small/old.out", "an older document");
  for (const char* output : {"small/new.out", "small/old.out"}) {
    const CliRun r = quire({"archive", output});
    EXPECT_EQ(r.exit_code, 1) << output;
    EXPECT_NE(r.err.find(std::string("cannot write the output '") + output + "': No space left on device"),
              std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("truncated"), std::string::npos) << r.err;
    EXPECT_EQ(quire::files_in(mount_point), (std::set<std::string>{"old.out"})) << output;
  }
  EXPECT_EQ(slurp(mount_point / "old.out"), "an older document");
}

}  // namespace
