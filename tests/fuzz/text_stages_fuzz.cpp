// libFuzzer target: arbitrary first and second streams through the text stages.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/text_stages_fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static quire::WordExpander expander;  // its 8 MiB index is reused from input to input
  (void)quire::run_text_stages_case(data, size, expander);  // it aborts on a broken contract
  return 0;
}
