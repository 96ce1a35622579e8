#pragma once
// The two coded streams back to back, exactly as the run codes them: start the
// first stream, code its bytes, reset the first-layer weights, start the
// second stream, code its bytes. Shared by the decompressor, the developer
// tool and the tests. Decoding stops early on a truncated archive.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "coding/arithmetic_coder.h"
#include "format/status.h"

namespace quire {

// What a caller may observe between and during the streams. Callers derive
// from it and hide the members they need; calls are resolved at compile time.
struct StreamHooks {
  void on_byte(int /*stream*/, int /*byte*/) {}
  // Called between the streams; returning false skips the second stream.
  bool after_first_stream() { return true; }
  // Called at each check within a stream (never at its end), between two
  // bytes: `decoded` bytes of stream `stream` are done and the decoder holds
  // `registers`. Returning false stops decoding there.
  bool at_check(int /*stream*/, uint32_t /*decoded*/, const DecoderRegisters& /*registers*/) { return true; }
};

// Where decoding goes on: within stream `stream`, `decoded` bytes done, the
// decoder holding `registers` and the archive read up to that point. The
// default is the start of the first stream.
struct DecodeStart {
  int stream = 0;
  uint32_t decoded = 0;
  DecoderRegisters registers;
};

// A complete archive is never read more than this far past its end: the
// decoder holds at most four bytes it has not used yet.
inline constexpr uint64_t kAllowedReadsPastEnd = 4;
// A complete archive leaves no byte unread: the encoder writes one byte per
// renormalisation shift and four at each stream's end, the decoder reads four
// at each stream's start and one per shift, and both shift alike. More unread
// bytes than this are something appended to the archive.
inline constexpr uint64_t kUnreadBytesOfACompleteArchive = 0;

// Empty when the decoded archive holds no more unread bytes than a complete
// one; otherwise says how many bytes after the coded streams were not read.
inline std::string unread_bytes_warning(ArchiveReader& archive, const std::string& archive_name) {
  const uint64_t unread = archive.unread_bytes();
  if (unread <= kUnreadBytesOfACompleteArchive) return {};
  return (unread >= ArchiveReader::kUnreadCountLimit ? "at least " : "") + std::to_string(unread) +
         " bytes after the coded streams in '" + archive_name + "' were not read";
}

// Decoding checks for a truncated archive after every block of this many bytes,
// outside the per-bit loop.
inline constexpr uint32_t kTruncationCheckBytes = 4096;

// Where decoding stopped. A truncated archive stops it at the first check
// after the archive ran out, with kTruncated saying where.
struct DecodeResult {
  Status status;
  int stream = 0;         // the stream being decoded when it stopped (0 or 1)
  uint32_t decoded = 0;   // bytes of that stream decoded by then
  bool stopped = false;   // a hook stopped it, with status ok

  bool truncated() const { return status.code() == StatusCode::kTruncated; }
};

inline DecodeResult truncated_at(int stream, uint32_t decoded, uint32_t length) {
  return {Status(StatusCode::kTruncated, "it ran out within the first " + std::to_string(decoded) +
                                             " bytes of the " + (stream == 0 ? "first" : "second") +
                                             " stream (of " + std::to_string(length) + ")"),
          stream, decoded};
}

// Decodes one stream from `done` bytes on (0: from its start).
template <class Predictor, class Hooks>
bool decode_stream(ArithmeticDecoder<Predictor>& decoder, ArchiveReader& archive, int stream,
                   uint32_t length, Hooks& hooks, DecodeResult& result, uint32_t done = 0) {
  if (done == 0) decoder.start_stream();
  do {
    const uint32_t block_end = length - done > kTruncationCheckBytes ? done + kTruncationCheckBytes : length;
    for (; done < block_end; ++done) hooks.on_byte(stream, decoder.decode_byte());
    if (archive.reads_past_end() > kAllowedReadsPastEnd) {
      result = truncated_at(stream, done, length);
      return false;
    }
    if (done < length && !hooks.at_check(stream, done, decoder.registers())) {
      result.stream = stream;
      result.decoded = done;
      result.stopped = true;
      return false;
    }
  } while (done < length);
  return true;
}

// Both streams from `start` on; a start within the second stream takes the
// first as decoded (the model holding its state) and runs the hook between
// the streams before it goes on.
template <class Predictor, class Hooks = StreamHooks>
DecodeResult decode_streams_from(Predictor& predictor, ArchiveReader& archive, uint32_t first_length,
                                 uint32_t second_length, const DecodeStart& start, Hooks&& hooks = {}) {
  ArithmeticDecoder<Predictor> decoder(predictor, archive);
  DecodeResult result;
  uint32_t first_done = 0, second_done = 0;
  if (start.decoded != 0) {
    decoder.resume(start.registers);
    (start.stream == 0 ? first_done : second_done) = start.decoded;
  }
  if (start.stream == 0) {
    if (!decode_stream(decoder, archive, 0, first_length, hooks, result, first_done)) return result;
    predictor.reset_mixer_weights();
  }
  if (!hooks.after_first_stream()) return result;
  decode_stream(decoder, archive, 1, second_length, hooks, result, second_done);
  return result;
}

template <class Predictor, class Hooks = StreamHooks>
DecodeResult decode_streams(Predictor& predictor, ArchiveReader& archive, uint32_t first_length,
                            uint32_t second_length, Hooks&& hooks = {}) {
  return decode_streams_from(predictor, archive, first_length, second_length, DecodeStart{}, hooks);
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
