#pragma once
// A whole run of the decompressor in a few hundred coded bits: a layout with a
// 64-byte first stream (zero bytes, whose dictionary names no usable word) and
// a second stream whose expanded text is `text` as one main line. Literal text
// gives a document equal to it; a word code byte (128 and up) names no word.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/stream_codec.h"
#include "format/layout.h"
#include "predictor/bit_predictor.h"
#include "text/byte_remap.h"

namespace quire {

struct TinyCase {
  Layout layout = fixed_layout();
  std::vector<uint8_t> archive;
  std::string document;  // what a literal text restores to
};

// kFirst: the first stream's length; map_size_cap: the model's (see MapSharedState).
inline TinyCase make_tiny_case(std::string_view text = "a tiny document", uint32_t kFirst = 64,
                               size_t map_size_cap = 0) {
  constexpr std::string_view kUnused = "0123456789 ";  // the second stream's 11 bytes before the text
  TinyCase c;
  Layout& l = c.layout;
  l.first_stream_length = kFirst;
  l.head_section_end = 40;
  l.word_section_start = 39;
  l.word_section_end = 50;
  l.expander_input_start = kFirst + static_cast<uint32_t>(kUnused.size());
  l.expander_input_length = static_cast<uint32_t>(text.size());
  l.second_stream_length = static_cast<uint32_t>(kUnused.size() + text.size() + 1);
  l.main_line_count = 1;
  l.last_line_length = l.tail_start = l.output_length = static_cast<uint32_t>(text.size());
  c.document = text;

  std::vector<uint8_t> second(kUnused.begin(), kUnused.end());
  second.insert(second.end(), text.begin(), text.end());
  second.push_back('.');
  for (uint8_t& b : second) b = remap_byte(b);
  auto model = std::make_unique<BitPredictor>(widest_vector_path(), map_size_cap);
  c.archive = encode_streams(*model, std::vector<uint8_t>(kFirst, 0), second);
  return c;
}

}  // namespace quire
