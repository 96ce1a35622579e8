#pragma once
// One fuzz input through the whole decompressor at a small layout: the
// header of the text-stage case picks the layout (its last two bytes give the
// second stream's length instead of buffer sizes), the rest is the archive,
// decoded by the real model and run through every phase. Shared by the
// libFuzzer target and the corpus replay test.
#include <cstdio>
#include <cstdlib>

#include "driver/decompressor.h"
#include "platform/special_files.h"
#include "tests/fuzz/text_stages_fuzz_case.h"

namespace quire {

inline Layout decode_pipeline_layout(const uint8_t* data, size_t size) {
  uint8_t h[kFuzzHeaderBytes] = {};
  std::copy(data, data + std::min(size, kFuzzHeaderBytes), h);
  Layout l = fixed_layout();
  // Small streams keep one run of the model around a tenth of a second.
  l.first_stream_length = 1 + fuzz_u16(h, 0) % 1024;
  l.second_stream_length = fuzz_u16(h, 15) % 2048;
  set_fuzz_sections(h, l);
  set_fuzz_expander_input(h, l);
  return l;
}

// Runs one input with a fresh model (in `lanes` threads); aborts unless the
// run ends in a document (exit 0) or a clean error (exit 1). Writes nothing.
inline int run_pipeline_case(const uint8_t* data, size_t size, int lanes = 1) {
  const size_t header = std::min(size, kFuzzHeaderBytes);
  std::FILE* archive = platform::open_bytes(data + header, size - header);
  if (archive == nullptr) std::abort();
  const int code = test_archive(decode_pipeline_layout(data, size), "fuzz input", archive, lanes);
  std::fclose(archive);
  if (code != kExitOk && code != kExitFailure) std::abort();
  return code;
}

}  // namespace quire
