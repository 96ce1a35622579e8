#pragma once
// Draws a heat map as one self-contained web page: a chart of bits per byte
// along the document with the articles marked, a sortable and filterable
// table of the articles, the bits by kind of content and by coded form, and
// every article's text (page header first) coloured by its bits, opened by
// OUT.html#article=N. Its figures stand in a JSON block (id "heatmap-data")
// for scripts to read.
//
// Each article travels packed on its own (pack_article below), deflated and
// in base64, one a line in a block at the end of the page, and is inflated by
// the browser only when opened, so that the page of the full layout loads in
// seconds.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/heatmap/heat_map.h"

namespace quire {

struct HeatPage {
  std::string html;
  size_t texts = 0;  // articles whose text the page holds: all of them
};

HeatPage render_heat_page(const HeatMap& map, std::string_view document, std::span<const float> costs);

// Bits in the packed articles are whole numbers of these steps. Each run's
// figure is rounded so that the sum of the runs so far stays within half a
// step of the true sum.
inline constexpr double kBitSteps = 1024.0;

// One article packed, before deflate. Every number is an unsigned LEB128
// varint:
//   flags (1: the other file's bits follow), header bytes, text bytes, runs R;
//   the document's bytes from the page header to the end of the text element;
//   eleven kinds of content in their order: bytes, bits in steps;
//   R run heads, a run being the stretch of bytes one symbol wrote:
//     its length << 4 | 8 if controls handed it their bits | its form (0 word
//     code, 1 literal, 2 escape, 3 control, 4 no symbol);
//   the coded bytes of each run whose form is neither literal (one byte) nor
//     no symbol, in run order;
//   how many controls, for each run with 8 in its head;
//   R runs' bits in steps: R single bytes of their low eight bits, then R
//     varints of the rest (steps >> 8); then, with flag 1, the other file's
//     bits of each run in the same two lists.
// Each list stands on its own, so that deflate finds the patterns of each.
// The figures of the page's table come from the same steps: an article's
// bits (its text's and its header's apart, each rounded from its own start),
// and the other file's.
struct PackedArticle {
  std::vector<uint8_t> bytes;
  uint64_t header_steps = 0, text_steps = 0;
  uint64_t other_header_steps = 0, other_text_steps = 0;
};
PackedArticle pack_article(const HeatMap& map, std::string_view document, std::span<const float> costs,
                           size_t index);

// A JSON string of UTF-8 text, in ASCII: every other character as \u escapes,
// "<", ">" and "&" too, so that it can stand inside a script element; a byte
// that is no part of a UTF-8 character becomes U+FFFD.
std::string json_string(std::string_view text);

}  // namespace quire
