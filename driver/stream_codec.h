#pragma once
// The two coded streams back to back, exactly as the run codes them: start the
// first stream, code its bytes, reset the first-layer weights, start the
// second stream, code its bytes. Shared by the decompressor, the developer
// tool and the tests.
#include <cstdint>
#include <span>
#include <vector>

#include "coding/arithmetic_coder.h"

namespace quire {

// What a caller may observe between and during the streams. Callers derive
// from it and hide the members they need; calls are resolved at compile time.
struct StreamHooks {
  void on_byte(int /*stream*/, int /*byte*/) {}
  // Called between the streams; returning false skips the second stream.
  bool after_first_stream() { return true; }
};

template <class Predictor, class Hooks = StreamHooks>
void decode_streams(Predictor& predictor, ArchiveReader& archive, uint32_t first_length,
                    uint32_t second_length, Hooks&& hooks = {}) {
  ArithmeticDecoder<Predictor> decoder(predictor, archive);
  decoder.start_stream();
  for (uint32_t i = 0; i < first_length; ++i) hooks.on_byte(0, decoder.decode_byte());
  predictor.reset_mixer_weights();
  if (!hooks.after_first_stream()) return;
  decoder.start_stream();
  for (uint32_t i = 0; i < second_length; ++i) hooks.on_byte(1, decoder.decode_byte());
}

template <class Predictor, class Hooks = StreamHooks>
std::vector<uint8_t> encode_streams(Predictor& predictor, std::span<const uint8_t> first,
                                    std::span<const uint8_t> second, Hooks&& hooks = {}) {
  std::vector<uint8_t> archive;
  archive.reserve(first.size() / 2 + second.size() / 2 + 64);
  ArithmeticEncoder<Predictor> encoder(predictor, archive);
  const std::span<const uint8_t> streams[2] = {first, second};
  for (int stream = 0; stream < 2; ++stream) {
    encoder.start_stream();
    for (uint8_t c : streams[stream]) {
      encoder.encode_byte(c);
      hooks.on_byte(stream, c);
    }
    encoder.flush();
    if (stream == 0) {
      predictor.reset_mixer_weights();
      hooks.after_first_stream();
    }
  }
  return archive;
}

}  // namespace quire
