// The decompressor's phases end to end at a small layout: the real model, the
// dictionary rebuild between the streams, the text stages and the write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "driver/decompressor.h"
#include "driver/stream_codec.h"
#include "predictor/bit_predictor.h"
#include "text/text_stages.h"
#include "tools/demo_case.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spit(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// One small demo case, encoded once; the test runs in a fresh working directory
// since the run writes its dictionary file there.
class DriverPhases : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    layout_ = demo_layout(300000);
    demo_ = std::make_unique<DemoCase>();
    std::string why;
    ASSERT_TRUE(make_demo_case(layout_, 7, *demo_, why)) << why;
    auto model = std::make_unique<BitPredictor>();
    archive_ = encode_streams(*model, demo_->first, demo_->second);
  }
  static void TearDownTestSuite() { demo_.reset(); }

  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quire_phases_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    old_dir_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_dir_);
    fs::remove_all(dir_);
  }

  static Layout layout_;
  static std::unique_ptr<DemoCase> demo_;
  static std::vector<uint8_t> archive_;
  fs::path dir_, old_dir_;
};

Layout DriverPhases::layout_;
std::unique_ptr<DemoCase> DriverPhases::demo_;
std::vector<uint8_t> DriverPhases::archive_;

// One test, so the suite encodes its case once per process.
TEST_F(DriverPhases, RestoresTheDocumentAndFailsOnACutArchive) {
  spit("archive", archive_);
  ASSERT_EQ(restore_archive(layout_, "archive", "document"), kExitOk);
  EXPECT_TRUE(slurp("document") == demo_->document);
  ASSERT_TRUE(fs::exists(kDictionaryPath));
  EXPECT_GT(fs::file_size(kDictionaryPath), 0u);

  // The first stream decodes whole; the second runs out of bytes.
  spit("archive", std::vector<uint8_t>(archive_.begin(), archive_.end() - 64));
  EXPECT_EQ(restore_archive(layout_, "archive", "document"), kExitFailure);
  EXPECT_EQ(fs::file_size("document"), 0u);
}

}  // namespace
}  // namespace quire
