// libFuzzer target: arbitrary checkpoints, and edits of a real one past its
// hashes, through the checkpoint reader and a decode that goes on from them.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/checkpoint_fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static quire::CheckpointFuzzSetup setup;
  quire::run_checkpoint_case(setup, data, size);
  return 0;
}
