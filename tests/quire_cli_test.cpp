// The decompressor's command line: usage, file errors and truncated archives.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct CliRun {
  int exit_code;
  std::string out, err;
};

class QuireCli : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quire_cli_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  CliRun quire(const std::string& args) {
    const std::string cmd = "cd '" + dir_.string() + "' && '" QUIRE_BINARY_DIR "/quire' " + args +
                            " >out.txt 2>err.txt";
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir_ / "out.txt"), slurp(dir_ / "err.txt")};
  }

  fs::path dir_;
};

TEST_F(QuireCli, WrongArgumentsPrintUsageAndExit2) {
  for (const char* args : {"", "onlyone", "a b c", "'' out"}) {
    const CliRun r = quire(args);
    EXPECT_EQ(r.exit_code, 2) << args;
    EXPECT_NE(r.err.find("usage: quire ARCHIVE OUTPUT"), std::string::npos) << args;
    EXPECT_TRUE(r.out.empty());
  }
}

TEST_F(QuireCli, HelpAndVersionGoToStdout) {
  for (const char* args : {"--help", "--version"}) {
    const CliRun r = quire(args);
    EXPECT_EQ(r.exit_code, 0) << args;
    EXPECT_FALSE(r.out.empty());
    EXPECT_TRUE(r.err.empty());
  }
}

TEST_F(QuireCli, MissingArchiveNamesItAfterCreatingTheOutput) {
  const CliRun r = quire("no-such-archive result.out");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("no-such-archive"), std::string::npos);
  EXPECT_NE(r.err.find("No such file"), std::string::npos);
  ASSERT_TRUE(fs::exists(dir_ / "result.out"));  // created before the archive is opened
  EXPECT_EQ(fs::file_size(dir_ / "result.out"), 0u);
}

TEST_F(QuireCli, UnwritableOutputIsNamed) {
  std::ofstream(dir_ / "archive") << "x";
  const CliRun r = quire("archive no-such-dir/result.out");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("no-such-dir/result.out"), std::string::npos);
}

TEST_F(QuireCli, TruncatedArchiveFailsClearly) {
  std::ofstream(dir_ / "archive", std::ios::binary) << std::string("\x12\x34\x56\x78\x9a", 5);
  const CliRun r = quire("archive result.out");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("truncated"), std::string::npos) << r.err;
  EXPECT_EQ(fs::file_size(dir_ / "result.out"), 0u);
}

}  // namespace
