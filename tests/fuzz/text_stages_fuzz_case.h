#pragma once
// One fuzz input run through the text stages at a small layout: a 17-byte
// header picks the layout and the buffer sizes, the rest is the first stream
// (up to 2,048 bytes) followed by the second. Shared by the libFuzzer target
// and the corpus replay test.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "format/layout.h"
#include "text/text_stages.h"
#include "text/word_expander.h"

namespace quire {

inline constexpr size_t kFuzzHeaderBytes = 17;

struct FuzzCase {
  Layout layout = fixed_layout();
  std::vector<uint8_t> history;  // exactly the two streams, so any read past them is caught
  size_t expansion_size = 0;
  size_t output_size = 0;
};

inline uint32_t fuzz_u16(const uint8_t* h, int i) { return uint32_t{h[i]} | uint32_t{h[i + 1]} << 8; }

// Header bytes 2 to 13, with the first stream's length already set: head end,
// word section start, word section length, then one byte each for the line
// count and the last line's length, the tail start and output length.
inline void set_fuzz_sections(const uint8_t* h, Layout& l) {
  l.head_section_end = fuzz_u16(h, 2) % l.first_stream_length;
  l.word_section_start = fuzz_u16(h, 4) % l.first_stream_length;
  l.word_section_end = l.word_section_start + fuzz_u16(h, 6) % (l.first_stream_length - l.word_section_start);
  l.main_line_count = h[8] % 32;
  l.last_line_length = h[9] % 64;
  l.tail_start = fuzz_u16(h, 10) % 8192;
  l.output_length = fuzz_u16(h, 12) % 8192;
}

// Header byte 14, with both stream lengths set: the expander's skipped and
// trimmed bytes of the second stream.
inline void set_fuzz_expander_input(const uint8_t* h, Layout& l) {
  const uint32_t skip = std::min<uint32_t>(h[14] % 16, l.second_stream_length);
  const uint32_t trim = std::min<uint32_t>((h[14] >> 4) % 4, l.second_stream_length - skip);
  l.expander_input_start = l.first_stream_length + skip;
  l.expander_input_length = l.second_stream_length - skip - trim;
}

// Header, little-endian 16-bit fields taken modulo their range: first stream
// length, the sections of set_fuzz_sections, the expander's input byte, and
// one byte each for the expansion and output buffer sizes.
inline FuzzCase decode_fuzz_case(const uint8_t* data, size_t size) {
  uint8_t h[kFuzzHeaderBytes] = {};
  const size_t header = std::min(size, kFuzzHeaderBytes);
  std::copy(data, data + header, h);
  const uint8_t* payload = data + header;
  const size_t payload_size = size - header;

  FuzzCase c;
  Layout& l = c.layout;
  l.first_stream_length = static_cast<uint32_t>(std::clamp<size_t>(payload_size, 1, 1 + fuzz_u16(h, 0) % 2048));
  set_fuzz_sections(h, l);

  c.history.assign(l.first_stream_length, 0);
  const size_t first = std::min<size_t>(payload_size, l.first_stream_length);
  std::copy(payload, payload + first, c.history.begin());
  c.history.insert(c.history.end(), payload + first, payload + payload_size);
  l.second_stream_length = static_cast<uint32_t>(c.history.size() - l.first_stream_length);
  set_fuzz_expander_input(h, l);

  c.expansion_size = 64 * (1 + h[15] % 128);
  c.output_size = 64 * (1 + h[16] % 128);
  return c;
}

// Runs one input; aborts when a stage breaks its contract (success without
// the document, failure without a message).
inline Status run_text_stages_case(const uint8_t* data, size_t size, WordExpander& expander) {
  FuzzCase c = decode_fuzz_case(data, size);
  std::vector<uint8_t> dictionary;
  Status status = rebuild_dictionary(c.layout, c.history.data(), dictionary);
  if (status.ok()) {
    std::vector<uint8_t> expansion(c.expansion_size, 0x5A);  // stale contents, as in reused storage
    std::vector<uint8_t> output(c.output_size, 0xA5);
    status = restore_text(c.layout, c.history.data(), dictionary, expansion, output, expander);
    if (status.ok() && c.layout.output_length > output.size()) std::abort();
  }
  if (!status.ok() && status.message().empty()) std::abort();
  return status;
}

}  // namespace quire
