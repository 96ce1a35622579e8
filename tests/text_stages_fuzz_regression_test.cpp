// Replays the fuzz corpus of the text stages: every input must end in a clean
// success or a clean error (the case aborts on a broken contract).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/fuzz/text_stages_fuzz_case.h"

namespace quire {
namespace {

TEST(TextStagesFuzzRegression, CorpusEndsInCleanResults) {
  const std::filesystem::path dir = QUIRE_TEST_DATA "/fuzz-corpus";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  WordExpander expander;
  int succeeded = 0, corrupted = 0;
  for (const auto& path : files) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> data{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    testing::internal::CaptureStdout();  // "File is corrupted!" lines
    const StageStatus status = run_text_stages_case(data.data(), data.size(), expander);
    testing::internal::GetCapturedStdout();
    succeeded += status.ok ? 1 : 0;
    corrupted += status.corrupted ? 1 : 0;
  }
  // The corpus keeps inputs that get through all stages, not only early failures.
  EXPECT_GT(succeeded, 0);
  EXPECT_GT(corrupted, 0);
}

}  // namespace
}  // namespace quire
