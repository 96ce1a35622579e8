#pragma once
// The synthetic demo case: a document in the fixed layout of the real one,
// with the two streams from which the text stages restore it exactly. The
// generator inverts the text stages: it writes dictionary material, numbers
// the words with the real rebuild and loader, and codes the document's lines
// (the moved ones after the main part) into the second stream.
#include <cstdint>
#include <string>
#include <vector>

#include "format/layout.h"
#include "tools/demo/demo_word_coder.h"
#include "format/status.h"

namespace quire {

struct DemoReport {
  uint64_t seed = 0;
  int32_t dictionary_words = 0;
  uint32_t head_words = 0, middle_words = 0, tail_words = 0;
  uint32_t largest_limited_group = 0, limited_group_room = 0;
  uint32_t pages = 0, moved_runs = 0, single_line_runs = 0, moved_lines = 0;
  CodingCounts counts;
  uint64_t coded_bytes = 0;    // the coded text before the padding
  uint64_t padding_bytes = 0;  // filler after the moved lines, up to the expander's input length

  std::string describe() const;
};

struct DemoCase {
  std::string document;
  std::vector<uint8_t> first, second;
  DemoReport report;
};

// The fixed layout with its text part scaled down to a document of
// `output_length` bytes; the first stream keeps its full size. Used for fast
// runs of the generator and the text stages.
Layout demo_layout(uint32_t output_length);
// The smallest document a demo case is made for, whatever the seed. Below it
// the last pages take too large a share for every seed to fit (under 9,706
// bytes the main part has fewer than 100 lines, too few for any).
inline constexpr uint32_t kSmallestDemoDocument = 20000;

// Deterministic for a given seed and layout.
Status make_demo_case(const Layout& layout, uint64_t seed, DemoCase& demo);

// Runs the streams through the real dictionary rebuild and text stages, with
// buffers as large as the decompressor's, and compares with the document.
Status verify_demo_case(const Layout& layout, const DemoCase& demo);

}  // namespace quire
