#pragma once
// Draws a heat map as one self-contained web page: a chart of bits per byte
// along the document with the articles marked, a sortable and filterable
// table of the articles, the bits by kind of content and by coded form, and
// every article's text (page header first) coloured by its bits, opened by
// OUT.html#article=N. Its figures stand in a JSON block (id "heatmap-data")
// for scripts to read.
//
// Each article travels packed on its own (pack_article below), its text
// deflated and its symbols' bits range coded, as packed text (below), one a
// line in a block at the end of the page, and is unpacked by the browser only when
// opened, so that the page of the full layout loads in seconds.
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

// One article packed, in two parts. The first, deflated, holds the text
// and the figures around it, every number an unsigned LEB128 varint:
//   flags (1: the other file's bits follow), header bytes, text bytes, runs R;
//   the document's bytes from the page header to the end of the text element;
//   eleven kinds of content in their order: bytes, bits in steps.
// The second holds the R runs, a run being the stretch of bytes one symbol
// wrote (a byte no symbol wrote is a run of its own): their forms, lengths,
// coded bytes, carried controls and bits in steps, and with flag 1 the other
// file's bits, range coded as run_coder.h describes.
// In the page an article is one line: the first part deflated, as packed
// text, a space, and the second part as packed text. Every article's deflate
// starts from the page's one preset dictionary (page_dictionary.h), which
// stands before them as packed text (id "heatmap-dictionary").
// The figures of the page's table come from the same steps: an article's
// bits (its text's and its header's apart, each rounded from its own start),
// and the other file's.
struct PackedArticle {
  std::vector<uint8_t> bytes;  // the first part, before deflate
  std::vector<uint8_t> runs;   // the second
  uint64_t header_steps = 0, text_steps = 0;
  uint64_t other_header_steps = 0, other_text_steps = 0;
};
PackedArticle pack_article(const HeatMap& map, std::string_view document, std::span<const float> costs,
                           size_t index);

// Packed text: bytes as characters of a windows-1252 page, 15 bits in every
// two, a third denser than base64. The bits go most significant first; each
// 15 are v = 182 * first + second, characters counted in the alphabet below
// ("!" to "~" but "<", which could close the script element, then 0xA0 on).
// Of fewer than 15 bits left at the end, up to 7 go in one character, more in
// two, padded with zeros: k characters hold (15 * (k / 2) + 7 * (k % 2)) / 8
// bytes.
inline constexpr size_t kPackedTextSymbols = 182;
std::string_view packed_text_alphabet();
void append_packed_text(std::string& out, std::span<const uint8_t> bytes);

// A JSON string of UTF-8 text, in ASCII: every other character as \u escapes,
// "<", ">" and "&" too, so that it can stand inside a script element; a byte
// that is no part of a UTF-8 character becomes U+FFFD.
std::string json_string(std::string_view text);

}  // namespace quire
