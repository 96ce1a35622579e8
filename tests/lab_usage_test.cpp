// The developer tool's usage lines: each command, given a wrong command line,
// prints the line that --help lists for it.
#include <regex>
#include <set>
#include <string>

#include "tests/lab_run.h"
#include "tools/lab/lab_commands.h"

namespace quire {
namespace {

using LabUsage = LabRun;

// What ends a line the program writes to stderr, which is in text mode.
#ifdef _WIN32
constexpr const char* kLineEnd = "\r\n";
#else
constexpr const char* kLineEnd = "\n";
#endif

TEST_F(LabUsage, EachCommandComplainsWithTheLineHelpLists) {
  ASSERT_EQ(lab("--help"), 0);
  const std::string help = slurp("out.txt");
  for (const LabCommand& c : lab_commands()) {
    const std::string line = std::string(c.name) + " " + c.arguments;
    EXPECT_NE(help.find("  " + line), std::string::npos) << line;
    EXPECT_NE(help.find(c.summary), std::string::npos) << c.summary;
    EXPECT_EQ(lab(c.name), 2) << c.name;
    EXPECT_EQ(slurp("err.txt").rfind("usage: quire-lab " + line + kLineEnd, 0), 0u) << slurp("err.txt");
  }
}

TEST_F(LabUsage, AnUnknownCommandIsNamedBeforeTheWholeUsage) {
  ASSERT_EQ(lab("--help"), 0);
  const std::string help = slurp("out.txt");
  EXPECT_EQ(lab("no-such-command"), 2);
  EXPECT_EQ(slurp("err.txt"), std::string("quire-lab: unknown command 'no-such-command'") + kLineEnd + help);
}

// The manual page's synopsis is the usage table, line for line, and each
// command's entry opens with the summary --help gives.
TEST(LabManual, SaysWhatHelpSays) {
  std::ifstream in(QUIRE_SOURCE_DIR "/docs/quire-lab.1", std::ios::binary);
  std::stringstream read;
  read << in.rdbuf();
  const std::string page = std::regex_replace(read.str(), std::regex(R"(\\-)"), "-");
  const size_t from = page.find(".SH SYNOPSIS\n.nf\n"), to = page.find(".fi\n", from);
  ASSERT_NE(to, std::string::npos) << "no synopsis block";
  std::set<std::string> synopsis;
  std::istringstream lines(page.substr(from, to - from));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("quire-lab ", 0) == 0) synopsis.insert(line);
  std::set<std::string> usage = {"quire-lab --help | --version"};
  for (const LabCommand& c : lab_commands()) {
    usage.insert(std::string("quire-lab ") + c.name + " " + c.arguments);
    EXPECT_NE(page.find(std::string(".B ") + c.name + "\n" + c.summary + "\n"), std::string::npos) << c.name;
  }
  EXPECT_EQ(synopsis, usage);
}

TEST_F(LabUsage, VersionAsQuirePrintsIt) {
  ASSERT_EQ(platform::run({QUIRE_BINARY_DIR "/quire", "--version"}, {dir_.string(), platform::Redirect::file("out.txt"), {}}),
            0);
  const std::string quire = slurp("out.txt");
  ASSERT_EQ(quire.rfind("quire ", 0), 0u) << quire;
  ASSERT_EQ(lab("--version"), 0);
  EXPECT_EQ(slurp("out.txt"), "quire-lab " + quire.substr(6));
}

}  // namespace
}  // namespace quire
