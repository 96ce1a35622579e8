// Replays the kept fuzz corpora: every input must end in a clean success or a
// clean error (the cases abort on a broken contract).
#include <gtest/gtest.h>

#include "tests/fuzz/fuzz_corpus.h"
#include "tests/fuzz/pipeline_fuzz_case.h"
#include "tests/fuzz/text_stages_fuzz_case.h"

namespace quire {
namespace {

TEST(TextStagesFuzzRegression, CorpusEndsInCleanResults) {
  const auto inputs = read_fuzz_corpus(QUIRE_TEST_DATA "/fuzz-corpus");
  ASSERT_FALSE(inputs.empty());
  WordExpander expander;
  int succeeded = 0, corrupted = 0;
  for (const auto& data : inputs) {
    const Status status = run_text_stages_case(data.data(), data.size(), expander);
    succeeded += status.ok() ? 1 : 0;
    corrupted += status.code() == StatusCode::kCorrupted ? 1 : 0;
  }
  // The corpus keeps inputs that get through all stages, not only early failures.
  EXPECT_GT(succeeded, 0);
  EXPECT_GT(corrupted, 0);
}

// Each input runs a small model over its archive, through every phase, in
// the lanes its header picks; the model is reset after each.
TEST(PipelineFuzzRegression, CorpusEndsInCleanResults) {
  const auto inputs = read_fuzz_corpus(QUIRE_TEST_DATA "/pipeline-fuzz-corpus");
  ASSERT_FALSE(inputs.empty());
  FuzzModels models;
  int restored = 0;
  for (const auto& data : inputs) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();  // the run's messages
    restored += run_pipeline_case(data.data(), data.size(), models) == kExitOk ? 1 : 0;
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
  }
  EXPECT_GT(restored, 0);
}

// The same inputs with the model in two lanes end as they do in one.
TEST(PipelineFuzzRegression, TwoLanesEndAsOne) {
  const auto inputs = read_fuzz_corpus(QUIRE_TEST_DATA "/pipeline-fuzz-corpus");
  FuzzModels models;
  for (const auto& data : inputs) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int one = run_pipeline_case(data.data(), data.size(), models, 1);
    const int two = run_pipeline_case(data.data(), data.size(), models, 2);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(one, two);
  }
}

}  // namespace
}  // namespace quire
