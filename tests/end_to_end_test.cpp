// The real command on the synthetic demo case in the fixed layout: minutes of
// model work each way, hence its own suite (LongEndToEnd) that runs can
// select or exclude. The case is cached in the build directory, shared with
// scripts/demo.sh --synthetic, and made again when the generator no longer
// makes the cached streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "format/layout.h"
#include "platform/process.h"
#include "platform/special_files.h"
#include "text/text_stages.h"
#include "tools/demo/demo_case.h"
#include "tests/status_assertions.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kSeed = 1;  // the case `scripts/demo.sh --synthetic` restores by default

const fs::path kBinaryDir = QUIRE_BINARY_DIR;

std::vector<uint8_t> slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool same_bytes(const std::string& a, const std::vector<uint8_t>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, uint8_t y) { return static_cast<uint8_t>(x) == y; });
}

class LongEndToEnd : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    demo_ = std::make_unique<DemoCase>();
    if (const Status made = make_demo_case(fixed_layout(), kSeed, *demo_); !made.ok()) {
      setup_error_ = "make_demo_case: " + made.message();
      return;
    }
    case_dir_ = kBinaryDir / "demo" / ("seed-" + std::to_string(kSeed));
    // Test processes that run side by side make the case once.
    fs::create_directories(kBinaryDir / "demo");
    const platform::FileLock lock(case_dir_.string() + ".lock");
    if (!cache_is_current()) {
      fs::remove_all(case_dir_);
      if (platform::run({(kBinaryDir / "quire-lab").string(), "make-demo", std::to_string(kSeed), case_dir_.string()}) != 0 ||
          !cache_is_current())
        setup_error_ = "make-demo did not write the case";
    }
  }

  static void TearDownTestSuite() { demo_.reset(); }

  // Complete (report.txt is written last) and made by this generator.
  static bool cache_is_current() {
    return fs::exists(case_dir_ / "report.txt") && fs::exists(case_dir_ / "archive") &&
           demo_->first == slurp(case_dir_ / "first.bin") && demo_->second == slurp(case_dir_ / "second.bin") &&
           same_bytes(demo_->document, slurp(case_dir_ / "document"));
  }

  void SetUp() override {
    if (!setup_error_.empty()) GTEST_FAIL() << setup_error_;
  }

  static std::unique_ptr<DemoCase> demo_;
  static fs::path case_dir_;
  static std::string setup_error_;
};

std::unique_ptr<DemoCase> LongEndToEnd::demo_;
fs::path LongEndToEnd::case_dir_;
std::string LongEndToEnd::setup_error_;

TEST_F(LongEndToEnd, GeneratorIsConsistentAtTheFixedLayout) {
  EXPECT_TRUE(is_ok(verify_demo_case(fixed_layout(), *demo_)));
}

TEST_F(LongEndToEnd, QuireRestoresTheDemoDocumentAndLeavesTheDictionaryFile) {
  const fs::path work = fs::temp_directory_path() / ("quire_e2e_" + std::to_string(platform::process_id()));
  fs::remove_all(work);
  fs::create_directories(work);
  const auto start = std::chrono::steady_clock::now();
  const int code =
      platform::run({(kBinaryDir / "quire").string(), (case_dir_ / "archive").string(), "restored"}, {work.string(), {}, {}});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RecordProperty("restore_seconds", std::to_string(seconds));
  std::printf("restore took %.1f s\n", seconds);
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(same_bytes(demo_->document, slurp(work / "restored")))
      << "the restored file differs from the demo document";

  // The working file stays, holding the dictionary rebuilt from the first stream.
  const fs::path dictionary = work / "temp_ZEPO_dict1.dic";
  ASSERT_TRUE(fs::exists(dictionary));
  std::vector<uint8_t> expected;
  ASSERT_TRUE(is_ok(rebuild_dictionary(fixed_layout(), demo_->first.data(), expected)));
  EXPECT_TRUE(slurp(dictionary) == expected);
  fs::remove_all(work);
}

}  // namespace
}  // namespace quire
