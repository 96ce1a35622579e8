#pragma once
// One fuzz input through the whole decompressor at a small layout: the
// header of the text-stage case picks the layout (its last two bytes give the
// second stream's length and the run's form instead of buffer sizes), the
// rest is the archive, decoded by a small model and run through every phase.
// Shared by the libFuzzer target and the corpus replay test.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "driver/decompressor.h"
#include "platform/special_files.h"
#include "predictor/bit_predictor.h"
#include "tests/fuzz/text_stages_fuzz_case.h"

namespace quire {

// Header byte 16 (its lowest bit, the top bit of the second stream's length,
// set): one value of 128 gives two lanes, at streams of a few bytes (a
// two-lane model is reset whole, some hundreds of milliseconds under the
// sanitizers, and each bit is handed between threads); four others give
// streams of a few hundred bytes rather than a few dozen (a bit of the model
// takes some tens of microseconds under the sanitizers). Whole values, not
// masks, so that the 0x00 and 0xFF bytes mutations favour stay cheap runs.
inline bool fuzz_two_lanes(uint8_t h16) { return (h16 | 1) == 0x9B; }
inline bool fuzz_long_streams(uint8_t h16) { return ((h16 | 1) & 0x3F) == 0x2D; }

inline Layout decode_pipeline_layout(const uint8_t* data, size_t size) {
  uint8_t h[kFuzzHeaderBytes] = {};
  std::copy(data, data + std::min(size, kFuzzHeaderBytes), h);
  Layout l = fixed_layout();
  const bool lanes = fuzz_two_lanes(h[16]);
  const bool long_streams = fuzz_long_streams(h[16]);
  l.first_stream_length = 1 + fuzz_u16(h, 0) % (lanes ? 8 : long_streams ? 256 : 16);
  l.second_stream_length = (fuzz_u16(h, 15) & 0x1FF) % (lanes ? 16 : long_streams ? 512 : 32);
  set_fuzz_sections(h, l);
  set_fuzz_expander_input(h, l);
  return l;
}

inline int fuzz_lanes(const uint8_t* data, size_t size) {
  return size >= kFuzzHeaderBytes && fuzz_two_lanes(data[kFuzzHeaderBytes - 1]) ? 2 : 1;
}

// The small models of a process, one per lane count, built at their first
// use and reset after each run, and the word expander they share.
class FuzzModels {
 public:
  BitPredictor& get(int lanes) {
    std::unique_ptr<BitPredictor>& m = models_[lanes == 1 ? 0 : 1];
    if (m == nullptr) m = std::make_unique<BitPredictor>(widest_vector_path(), kSmallModelSizes, lanes);
    return *m;
  }
  WordExpander& expander() { return expander_; }

 private:
  std::unique_ptr<BitPredictor> models_[2];
  WordExpander expander_;
};

// Runs one input (in the lanes its header picks, or in `lanes` when not 0)
// with a model of `models`, reset afterwards; aborts unless the run ends in
// a document (exit 0) or a clean error (exit 1). Writes nothing.
inline int run_pipeline_case(const uint8_t* data, size_t size, FuzzModels& models, int lanes = 0) {
  const size_t header = std::min(size, kFuzzHeaderBytes);
  std::FILE* archive = platform::open_bytes(data + header, size - header);
  if (archive == nullptr) std::abort();
  BitPredictor& model = models.get(lanes != 0 ? lanes : fuzz_lanes(data, size));
  const int code =
      test_archive(decode_pipeline_layout(data, size), "fuzz input", archive, model, &models.expander());
  model.reset();
  std::fclose(archive);
  if (code != kExitOk && code != kExitFailure) std::abort();
  return code;
}

}  // namespace quire
