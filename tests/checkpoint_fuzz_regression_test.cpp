// The kept corpus of the checkpoint reader's fuzz target, replayed (under the
// sanitizers in CI): whole files as they stand and edits of a real checkpoint
// past its hashes.
#include <gtest/gtest.h>

#include "tests/fuzz/checkpoint_fuzz_case.h"
#include "tests/fuzz/fuzz_corpus.h"
#include "tests/working_directory.h"

namespace quire {
namespace {

class CheckpointFuzzCorpus : public InWorkingDirectory {};

TEST_F(CheckpointFuzzCorpus, EveryKeptInputIsReadOrRefusedWithinTheBuffers) {
  const auto inputs = read_fuzz_corpus(QUIRE_TEST_DATA "/checkpoint-fuzz-corpus");
  ASSERT_FALSE(inputs.empty());
  CheckpointFuzzSetup setup;
  for (const auto& input : inputs) run_checkpoint_case(setup, input.data(), input.size());
  // The real checkpoint, unedited, is taken.
  std::FILE* f = platform::open_bytes(setup.checkpoint.data(), setup.checkpoint.size());
  ASSERT_NE(f, nullptr);
  CheckpointContents contents;
  EXPECT_EQ(read_checkpoint(f, setup.checkpoint.size(), setup.key, *setup.model, contents), CheckpointRefusal::kNone);
  std::fclose(f);
}

}  // namespace
}  // namespace quire
