// libFuzzer target: arbitrary archives through both streams of a small model
// and the text stages, at small layouts, in one lane or two.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/pipeline_fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static quire::FuzzModels models;  // built once, reset after every input
  quire::run_pipeline_case(data, size, models);
  return 0;
}
