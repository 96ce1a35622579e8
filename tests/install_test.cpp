// `cmake --install` into a fresh prefix: the two binaries and the manual pages
// land where the README says, the installed binaries run, the page names
// every option that `quire --help` lists, the licence is installed, and the
// installed README and pages of docs/ link only to files installed with them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Install : public testing::Test {
 protected:
  void SetUp() override {
    prefix_ = fs::temp_directory_path() / ("quire_install_" + std::to_string(quire::platform::process_id()));
    out_ = prefix_.string() + ".out";
    err_ = prefix_.string() + ".err";
    fs::remove_all(prefix_);
  }
  void TearDown() override {
    fs::remove_all(prefix_);
    fs::remove(out_);
    fs::remove(err_);
  }

  // Runs `argv`, its output kept for `output()`; returns its exit code.
  int run(const std::vector<std::string>& argv) {
    namespace platform = quire::platform;
    return platform::run(argv, {"", platform::Redirect::file(out_.string()), platform::Redirect::file(err_.string())});
  }
  std::string output() const { return slurp(out_) + slurp(err_); }

  fs::path prefix_, out_, err_;
};

TEST_F(Install, PutsRunnableBinariesAndTheManualPageUnderThePrefix) {
  if (std::string(QUIRE_CMAKE_COMMAND).empty()) GTEST_SKIP() << "a cross build has no cmake for its system to install with";
  ASSERT_EQ(run({QUIRE_CMAKE_COMMAND, "--install", QUIRE_BINARY_DIR, "--prefix", prefix_.string()}), 0) << output();
  const fs::path pages = prefix_ / "share/man/man1";
  ASSERT_TRUE(fs::is_regular_file(pages / "quire-lab.1.gz"));
  ASSERT_EQ(run({"gzip", "-dc", (pages / "quire.1.gz").string()}), 0) << output();
  const std::string page = slurp(out_);
  EXPECT_EQ(run({(prefix_ / "bin/quire-lab").string(), "--help"}), 0) << output();
  ASSERT_EQ(run({(prefix_ / "bin/quire").string(), "--help"}), 0) << output();
  const std::string help = output();
  EXPECT_NE(help.find("usage: quire [--threads N] [--checkpoint-every MINUTES] [--fresh] ARCHIVE OUTPUT"), std::string::npos) << help;

  // roff writes each "-" of an option as "\-".
  const std::string manual = std::regex_replace(page, std::regex(R"(\\-)"), "-");
  const std::regex option(R"(--[a-z]+)");
  for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it)
    EXPECT_NE(manual.find(it->str()), std::string::npos) << it->str() << " is not in the manual page";

  // The README and the pages it links to, each from its own folder.
  const fs::path docs = prefix_ / "share/doc/quire";
  EXPECT_NE(slurp(docs / "LICENSE").find("Permission is hereby granted"), std::string::npos) << "no licence installed";
  std::vector<fs::path> documents = {docs / "README.md"};
  for (const auto& e : fs::directory_iterator(docs / "docs"))
    if (e.path().extension() == ".md") documents.push_back(e.path());
  ASSERT_GT(documents.size(), 1u) << "no page of docs/ installed";
  const std::regex link(R"(\]\(([^)#\s]+)[)#])");
  for (const fs::path& installed : documents) {
    const std::string text = slurp(installed);
    for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
      const std::string target = (*it)[1].str();
      if (target.find("://") != std::string::npos) continue;  // a page of the project's site
      EXPECT_TRUE(fs::exists(installed.parent_path() / target))
          << "the installed " << installed.filename().string() << " links to " << target << ", which is not installed";
    }
  }
}

}  // namespace
