// The developer tool's commands fail loudly: outputs it cannot write, writes
// that fail, truncated archives and arguments it must refuse each end with a
// message and exit status 1 or 2, and leave the files as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/special_files.h"
#include "predictor/lane_team.h"
#include "tests/file_helpers.h"
#include "tests/lab_run.h"
#include "tools/lab/lab_commands.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

TEST(LabNumbers, OnlyPlainDigitsInRange) {
  const std::pair<const char*, bool> lanes[] = {{"1", true},   {"6", true},  {" 2", false}, {"+2", false},
                                                {"2 ", false}, {"0", false}, {"7", false},  {"0x2", false}};
  for (const auto& [text, ok] : lanes) {
    int n = 0;
    EXPECT_EQ(parse_lane_count(text, n).ok(), ok) << "'" << text << "'";
  }
  const std::pair<const char*, bool> lengths[] = {{"0", true},           {"4294967295", true}, {" 5", false},
                                                  {"+5", false},         {"-1", false},        {"", false},
                                                  {"4294967296", false}, {"18446744073709551617", false}};
  for (const auto& [text, ok] : lengths) {
    uint32_t n = 0;
    EXPECT_EQ(parse_length(text, n).ok(), ok) << "'" << text << "'";
  }
}

// On the random conformance case (3,000 and 9,000 bytes), whole and cut short.
class LabErrors : public LabRun {
 protected:
  // The scratch folder's files, less the run's own stdout and stderr.
  std::set<std::string> files() {
    std::set<std::string> names = files_in(dir_);
    names.erase("out.txt");
    names.erase("err.txt");
    return names;
  }

  void SetUp() override {
    LabRun::SetUp();
    const std::string dir = std::string(QUIRE_TEST_DATA) + "/conformance/random/";
    for (const char* name : {"archive", "first.bin", "second.bin"}) fs::copy_file(dir + name, dir_ / name);
    std::vector<uint8_t> cut = read_bytes(dir_ / "archive");
    cut.resize(5000);  // the first stream whole, the second cut within its first 4,096 bytes
    spit(dir_ / "cut", cut);
  }
};

TEST_F(LabErrors, RefusedCommandLinesTouchNothing) {
  struct Case {
    const char* args;
    int exit;
    const char* message;
  };
  const Case cases[] = {
      {"decode archive 3000 9000 x x", 1, "the first output 'x' and the second output 'x' are one file"},
      {"decode archive 3000 9000 x ./x", 1, "are one file"},
      {"decode archive 3000 9000 first.bin ./first.bin", 1, "are one file"},
      {"decode archive 3000 9000 x archive", 1, "the second output 'archive' is the archive 'archive' itself"},
      {"costmap archive 3000 9000 ./archive", 1, "the chart './archive' is the archive 'archive' itself"},
      {"encode first.bin second.bin second.bin", 1, "the archive 'second.bin' is the second stream"},
      {"decode archive 3000 9000 x y --threads=+2", 2, "--threads takes a count from 1 to 6, not '+2'"},
      {"decode archive +3000 9000 x y", 2, "not a length: '+3000'"},
      {"decode archive 3000 9000 x y --resume-at 3", 2, "--resume-at 3: the decode has only 2 checks"},
      {"make-demo 1 demo --size 100000001", 2, "--size takes a document length from 20000 to 100000000"},
      {"make-demo 1 demo --size 19999", 2, "--size takes a document length from 20000 to 100000000, not '19999'"},
      {"make-demo 1 demo --size 0", 2, "--size takes a document length from 20000 to 100000000, not '0'"},
      {"make-demo +1 demo", 2, "usage: quire-lab make-demo"},
      {"make-demo 1 missing/demo --size 100000 --no-archive", 1, "cannot create 'missing/demo'"},
      {"encode first.bin second.bin out --bogus", 2, "quire-lab: unknown argument '--bogus'"},
      {"decode archive 3000 9000 x y --bogus 1", 2, "quire-lab: unknown argument '--bogus'"},
      {"costmap archive 3000 9000 out.svg --windows 5", 2, "quire-lab: unknown argument '--windows'"},
      {"heatmap archive p.html --bogus", 2, "quire-lab: unknown argument '--bogus'"},
      {"heatmap archive p.html extra", 2, "quire-lab: unexpected argument 'extra'"},
      {"heatmap archive p.html --costs archive", 1, "the costs file 'archive' is the archive 'archive' itself"},
      {"heatmap archive p.html --costs p.html", 1, "the page 'p.html' and the costs file 'p.html' are one file"},
      {"heatmap archive p.html --against first.bin", 1, "the costs file 'first.bin' is no costs file"},
      // Decoded at the full layout, an archive of other streams runs out.
      {"heatmap archive p.html", 1, "; an archive made by make-demo needs the --size it was made with"},
  };
  const std::set<std::string> before = files();
  const std::string archive = slurp("archive");
  for (const Case& c : cases) {
    EXPECT_EQ(lab(c.args), c.exit) << c.args;
    EXPECT_NE(slurp("err.txt").find(c.message), std::string::npos) << c.args << ": " << slurp("err.txt");
    EXPECT_EQ(files(), before) << c.args;
    EXPECT_EQ(slurp("archive"), archive) << c.args;
  }
}

// An output that cannot be written fails the run before the decode; a decode
// that fails leaves the outputs as they were, with no file of its own.
TEST_F(LabErrors, OutputsAreOpenedFirstAndPutInPlaceOnlyWhole) {
  spit(dir_ / "old", {'o', 'l', 'd'});
  const std::set<std::string> before = files();
  EXPECT_EQ(lab("decode cut 3000 9000 old no-such-dir/second"), 1);
  EXPECT_NE(slurp("err.txt").find("cannot write 'no-such-dir/second'"), std::string::npos) << slurp("err.txt");
  EXPECT_EQ(lab("decode cut 3000 9000 old new"), 1);
  EXPECT_NE(slurp("err.txt").find("truncated or damaged"), std::string::npos) << slurp("err.txt");
  EXPECT_EQ(files(), before);
  EXPECT_EQ(slurp("old"), "old");
}

// A trace of a truncated archive fails as the decode does, also when --bits
// ends it before the decode's own check; a whole archive's trace succeeds.
TEST_F(LabErrors, TraceReportsATruncatedArchive) {
  const std::pair<const char*, int> cases[] = {
      {"trace cut 3000 9000", 1}, {"trace cut 3000 9000 --bits 48000", 1}, {"trace archive 3000 9000 --bits 48000", 0}};
  for (const auto& [args, exit] : cases) {
    EXPECT_EQ(lab(args), exit) << args;
    const bool reported = slurp("err.txt").find("the archive is truncated or damaged: it ran out within the first") !=
                          std::string::npos;
    EXPECT_EQ(reported, exit != 0) << args << ": " << slurp("err.txt");
  }
}

#ifdef _WIN32
constexpr const char* kNullDevice = "NUL";
#else
constexpr const char* kNullDevice = "/dev/null";
#endif

// As with quire: "-" is standard output for any output, the null device
// takes any output, the cost summary keeps out of a chart on standard output,
// a wrong word or number is named with its rule, and --help anywhere is help.
TEST_F(LabErrors, OneConventionForEveryCommand) {
  const std::string null = kNullDevice;
  struct Case {
    std::string args;
    int exit;
    std::string out_starts, err_has;  // "": anything
  };
  const Case cases[] = {
      {"encode first.bin second.bin -", 0, slurp("archive"), ""},
      {"decode archive 3000 9000 - second", 0, slurp("first.bin"), ""},
      {"decode archive 3000 9000 first - ", 0, slurp("second.bin"), ""},
      {"decode archive 3000 9000 - -", 1, "", "are one file"},
      {"decode archive 3000 9000 " + null + " " + null, 0, "", ""},
      {"encode first.bin second.bin " + null, 0, "", ""},
      {"costmap archive 3000 9000 -", 0, "<?xml", "bits/byte"},
      {"costmap archive 3000 9000 " + null, 0, "stream ", ""},
      {"bogus", 2, "", "quire-lab: unknown command 'bogus'"},
      {"trace archive 3000 9000 --bits 18446744073709551616", 2, "",
       "--bits takes a count from 0 to 18446744073709551615, not '18446744073709551616'"},
      {"trace archive 3000 9000 --bist 5", 2, "", "unknown argument '--bist'"},
      {"make-demo 99999999999999999999 demo", 2, "", "the seed takes plain decimal digits from 0 to"},
      {"decode archive 4294967296 9000 x y", 2, "", "not a length: '4294967296' (a length is plain decimal digits"},
      {"--help", 0, "usage: quire-lab COMMAND", ""},
      {"decode --help", 0, "usage: quire-lab decode ARCHIVE", ""},
      {"make-demo 1 demo --size 5 --help", 0, "usage: quire-lab make-demo SEED DIR", ""},
      {"costmap --help archive", 0, "usage: quire-lab costmap ARCHIVE", ""},
  };
  const std::set<std::string> before = files();
  for (const Case& c : cases) {
    EXPECT_EQ(lab(c.args), c.exit) << c.args << ": " << slurp("err.txt");
    EXPECT_EQ(slurp("out.txt").rfind(c.out_starts, 0), 0u) << c.args << ": " << slurp("out.txt").substr(0, 200);
    EXPECT_NE(slurp("err.txt").find(c.err_has), std::string::npos) << c.args << ": " << slurp("err.txt");
    std::set<std::string> now = files();
    now.erase("first");
    now.erase("second");
    EXPECT_EQ(now, before) << c.args << ": no file named '-', no demo folder";
  }
}

#ifndef _WIN32
// A chart written through the name of standard output's file, not "-", still
// gets the summary on standard error.
TEST_F(LabErrors, ChartThroughStandardOutputsNameLeavesItWhole) {
  ASSERT_EQ(lab("costmap archive 3000 9000 /dev/stdout", "chart.svg"), 0) << slurp("err.txt");
  const std::string chart = slurp("chart.svg");
  EXPECT_EQ(chart.rfind("<?xml", 0), 0u) << chart.substr(0, 200);
  EXPECT_EQ(chart.find("bits/byte"), std::string::npos) << "no summary in the chart";
  EXPECT_NE(slurp("err.txt").find("bits/byte"), std::string::npos) << slurp("err.txt");
}
#endif

// Each write a command makes, to its outputs or to standard output, reaches a
// device without room and fails the run, also when only the last flush fails.
TEST_F(LabErrors, WritesToAFullDeviceFail) {
  const std::string full = platform::full_device();
  if (full.empty()) GTEST_SKIP() << "no full device on this system";
  struct Case {
    std::string args, output, message;
  };
  const Case cases[] = {
      {"trace archive 3000 9000", full, "cannot write to standard output"},             // many buffers
      {"trace archive 3000 9000 --bits 100", full, "cannot write to standard output"},  // the last flush
      {"trace archive 3000 9000 --bits 100 --detail", full, "cannot write to standard output"},
      {"costmap archive 3000 9000 map.svg", full, "cannot write to standard output"},
      {"costmap archive 3000 9000 " + full, "out.txt", "cannot write '" + full + "'"},
      {"decode archive 3000 9000 " + full + " second", "out.txt", "cannot write '" + full + "'"},
      {"encode first.bin second.bin " + full, "out.txt", "cannot write '" + full + "'"},
  };
  const std::set<std::string> before = files();
  for (const Case& c : cases) {
    EXPECT_EQ(lab(c.args, c.output), 1) << c.args;
    EXPECT_NE(slurp("err.txt").find(c.message + ": No space left on device"), std::string::npos)
        << c.args << ": " << slurp("err.txt");
    EXPECT_EQ(files(), before) << c.args << ": no output, no temporary file left";
  }
}

// A round trip through a checkpoint goes through a file of its own: files
// of any name it might have taken are left as they were.
TEST_F(LabErrors, ResumeAtACheckUsesATemporaryFileOfItsOwn) {
  for (const char* name : {"one.checkpoint", ".one.quire-lab-checkpoint"}) spit(dir_ / name, {'m', 'i', 'n', 'e'});
  const std::set<std::string> before = files();
  for (const char* check : {"1", "2"}) {
    EXPECT_EQ(lab(std::string("decode archive 3000 9000 one two --resume-at ") + check), 0) << slurp("err.txt");
    EXPECT_EQ(slurp("one"), slurp("first.bin"));
    EXPECT_EQ(slurp("two"), slurp("second.bin"));
    std::set<std::string> after = before;
    after.insert({"one", "two"});
    EXPECT_EQ(files(), after);
    EXPECT_EQ(slurp("one.checkpoint"), "mine");
    EXPECT_EQ(slurp(".one.quire-lab-checkpoint"), "mine");
  }
}

}  // namespace
}  // namespace quire
