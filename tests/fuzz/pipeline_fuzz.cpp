// libFuzzer target: arbitrary archives through both streams of the real model
// and the text stages, at small layouts.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/pipeline_fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quire::run_pipeline_case(data, size);
  return 0;
}
