// `cmake --install` into a fresh prefix: the two binaries and the manual page
// land where the README says, the installed binaries run, and the page names
// every option that `quire --help` lists.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string quoted(const fs::path& p) { return std::string("'").append(p.string()).append("'"); }

class Install : public testing::Test {
 protected:
  void SetUp() override {
    prefix_ = fs::temp_directory_path() / ("quire_install_" + std::to_string(::getpid()));
    log_ = prefix_.string() + ".log";
    fs::remove_all(prefix_);
  }
  void TearDown() override {
    fs::remove_all(prefix_);
    fs::remove(log_);
  }

  // Runs `command`, its output kept for `output()`; returns its exit code.
  int run(const std::string& command) {
    const int status = std::system((command + " >" + quoted(log_) + " 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string output() const { return slurp(log_); }

  fs::path prefix_, log_;
};

TEST_F(Install, PutsRunnableBinariesAndTheManualPageUnderThePrefix) {
  ASSERT_EQ(run(quoted(QUIRE_CMAKE_COMMAND) + " --install " + quoted(QUIRE_BINARY_DIR) + " --prefix " +
                quoted(prefix_)),
            0)
      << output();
  const fs::path page = prefix_ / "share/man/man1/quire.1";
  ASSERT_TRUE(fs::is_regular_file(page));
  EXPECT_EQ(run(quoted(prefix_ / "bin/quire-lab") + " --help"), 0) << output();
  ASSERT_EQ(run(quoted(prefix_ / "bin/quire") + " --help"), 0) << output();
  const std::string help = output();
  EXPECT_NE(help.find("usage: quire [--threads N] ARCHIVE OUTPUT"), std::string::npos) << help;

  // roff writes each "-" of an option as "\-".
  const std::string manual = std::regex_replace(slurp(page), std::regex(R"(\\-)"), "-");
  const std::regex option(R"(--[a-z]+)");
  for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it)
    EXPECT_NE(manual.find(it->str()), std::string::npos) << it->str() << " is not in the manual page";
}

}  // namespace
