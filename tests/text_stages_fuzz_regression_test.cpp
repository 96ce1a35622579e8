// Replays the kept fuzz corpora: every input must end in a clean success or a
// clean error (the cases abort on a broken contract).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "platform/special_files.h"
#include "tests/fuzz/fuzz_corpus.h"
#include "tests/fuzz/pipeline_fuzz_case.h"
#include "tests/fuzz/text_stages_fuzz_case.h"

namespace quire {
namespace {

// The replays read each input through open_bytes, while other test processes
// do the same beside them: every stream must hold its own bytes. Many
// streams opened at once from several threads, all kept open, then read back.
TEST(FuzzInputStreams, EachStreamKeepsItsOwnBytesWhileOthersOpen) {
  constexpr int kThreads = 8, kStreams = 48;
  constexpr size_t kBytes = 64;
  struct Close {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  using Stream = std::unique_ptr<std::FILE, Close>;
  std::vector<std::vector<uint8_t>> bytes;  // kept while the streams are open, as open_bytes asks
  for (int n = 0; n < kThreads * kStreams; ++n) bytes.emplace_back(kBytes, static_cast<uint8_t>(n));
  std::vector<std::vector<Stream>> streams(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &bytes, &streams] {
      for (int i = 0; i < kStreams; ++i) {
        const std::vector<uint8_t>& mine = bytes[t * kStreams + i];
        streams[t].emplace_back(platform::open_bytes(mine.data(), mine.size()));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kStreams; ++i) {
      std::FILE* f = streams[t][i].get();
      ASSERT_NE(f, nullptr) << "stream " << i << " of thread " << t;
      std::vector<uint8_t> read(kBytes + 1);
      ASSERT_EQ(std::fread(read.data(), 1, read.size(), f), kBytes) << "stream " << i << " of thread " << t;
      read.pop_back();
      EXPECT_EQ(read, bytes[t * kStreams + i]) << "stream " << i << " of thread " << t;
    }
  }
}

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
