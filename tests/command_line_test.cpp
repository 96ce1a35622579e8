// What `quire`'s command line asks for, and the wrong ones it refuses (the
// binary's usage output is checked in quire_cli_test).
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quire {
namespace {

// Calls the parser with "quire" in argv[0], so each test lists only the arguments a user would
// type. The strings are taken by value because the parser gets writable pointers into them, and
// they live until the call returns. argv holds exactly argc pointers.
Status parse(std::vector<std::string> args, Options& options) {
  args.insert(args.begin(), "quire");
  std::vector<char*> argv;
  // Pointers are collected only after the insert above, which moves the strings and would leave
  // earlier data() pointers dangling.
  for (std::string& a : args) argv.push_back(a.data());
  return parse_command_line(static_cast<int>(argv.size()), argv.data(), options);
}

TEST(CommandLine, ParsesEachCommand) {
  const struct {
    std::vector<std::string> args;
    Command command;
    // Empty where the command line names none, as for --help, or where the command has no output,
    // as for --test.
    std::string archive, output;
  } cases[] = {
      {{"a.arc", "doc"}, Command::kRestore, "a.arc", "doc"},
      {{"a.arc", "-"}, Command::kRestore, "a.arc", "-"},  // standard output
      {{"--", "--odd", "-x"}, Command::kRestore, "--odd", "-x"},
      {{"--test", "a.arc"}, Command::kTest, "a.arc", ""},
      {{"--test=a.arc"}, Command::kTest, "a.arc", ""},
      {{"--test", "--"}, Command::kTest, "--", ""},  // an option's value is taken as it stands
      {{"--help"}, Command::kHelp, "", ""},
      {{"--version"}, Command::kVersion, "", ""},
      {{"--threads", "2", "--test", "a.arc"}, Command::kTest, "a.arc", ""},  // --test takes options
      // --help wins over anything else on the line, --version over all but --help.
      {{"--threads", "2", "--help"}, Command::kHelp, "", ""},
      {{"--version", "--help"}, Command::kHelp, "", ""},
      {{"--help", "--version"}, Command::kHelp, "", ""},
      {{"--test", "a.arc", "--help"}, Command::kHelp, "a.arc", ""},
      {{"--frobnicate", "x", "--help"}, Command::kHelp, "", ""},
      {{"--threads", "9", "--version"}, Command::kVersion, "", ""},
      {{"a", "b", "c", "--version"}, Command::kVersion, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // A new Options for each case, so a value set by one command line cannot satisfy the checks of
    // the next.
    Options options;
    const Status status = parse(c.args, options);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(options.command, c.command);
    // Compared for help and version too: `--test a.arc --help` asks for help, yet the archive read
    // before it stays set.
    EXPECT_EQ(options.archive, c.archive);
    EXPECT_EQ(options.output, c.output);
  }
}

TEST(CommandLine, CheckpointOptions) {
  Options options;
  ASSERT_TRUE(parse({"a", "b"}, options).ok());
  // The defaults have to be checked before the loop below parses other values into the same
  // object.
  EXPECT_EQ(options.checkpoint_minutes, 5);
  EXPECT_FALSE(options.fresh);
  // std::pair deduces const char* from literals of different lengths, which gives the four pairs
  // one type to loop over. 0.1 is the smallest value accepted besides 0; the next test has 0.09
  // refused.
  for (const auto& [value, minutes] : {std::pair{"0", 0.0}, std::pair{"0.1", 0.1}, std::pair{"0.25", 0.25}, std::pair{"30", 30.0}}) {
    ASSERT_TRUE(parse({"--checkpoint-every", value, "--fresh", "a", "b"}, options).ok()) << value;
    // Exact comparison of doubles: the parser must round "0.1" to the same double as the literal
    // 0.1.
    EXPECT_EQ(options.checkpoint_minutes, minutes);
    EXPECT_TRUE(options.fresh);
  }
}

TEST(CommandLine, RefusesWrongOnesWithAReason) {
  const struct {
    std::vector<std::string> args;
    // A fragment the message must contain, so the wording around it can change without breaking
    // the case.
    const char* reason;
  } cases[] = {
      {{}, "too few"},
      {{"a.arc"}, "too few"},
      {{"a", "b", "c"}, "too many"},
      {{"", "doc"}, "empty"},
      {{"a.arc", ""}, "empty"},
      {{"--test"}, "--test needs ARCHIVE"},
      {{"--test", ""}, "--test needs ARCHIVE"},
      {{"--test="}, "--test needs ARCHIVE"},
      {{"--test", "a", "b"}, "too many"},
      {{"--test", "a", "--test", "b"}, "--test is given twice"},
      {{"--help=1"}, "takes no value"},
      {{"--frobnicate", "a", "b"}, "unknown option '--frobnicate'"},
      {{"-x", "a"}, "unknown option '-x'"},
      {{"--checkpoint-every", "-1", "a", "b"}, "minutes from 0"},
      {{"--checkpoint-every", "1e3", "a", "b"}, "minutes from 0"},
      {{"--checkpoint-every", "1.2.3", "a", "b"}, "minutes from 0"},
      {{"--checkpoint-every", "99999", "a", "b"}, "minutes from 0"},
      {{"--checkpoint-every", "0.0001", "a", "b"}, "at least 0.1 minutes (or 0: none), not '0.0001': each checkpoint is about 900 MB"},
      {{"--checkpoint-every", "0.09", "a", "b"}, "at least 0.1"},
      {{"--fresh=1", "a", "b"}, "takes no value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Options options;
    const Status status = parse(c.args, options);
    // Not fatal, unlike the checks on accepted lines, so one run reports every refusal that
    // differs.
    EXPECT_EQ(status.code(), StatusCode::kUsage);
    EXPECT_NE(status.message().find(c.reason), std::string::npos) << status.message();
  }
}

}  // namespace
}  // namespace quire
