#pragma once
// Draws a heat map as one self-contained web page: a chart of bits per
// character along the document with the articles marked, a sortable and
// filterable table of the articles, and the coloured text of the costliest
// and cheapest ones, with any article opened by OUT.html#article=N. Its
// figures stand in a JSON block (id "heatmap-data") for scripts to read.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "tools/heatmap/heat_map.h"

namespace quire {

// The page holds the text of every article while it stays within this many
// bytes; beyond, the featured articles' texts come first, then the others
// in their order as long as there is room.
inline constexpr size_t kHeatPageBudget = 25'000'000;

struct HeatPage {
  std::string html;
  size_t texts = 0;  // articles whose text the page holds
};

HeatPage render_heat_page(const HeatMap& map, std::string_view document, std::span<const float> costs,
                          size_t budget = kHeatPageBudget);

// A JSON string of UTF-8 text, in ASCII: every other character as \u escapes,
// "<", ">" and "&" too, so that it can stand inside a script element; a byte
// that is no part of a UTF-8 character becomes U+FFFD.
std::string json_string(std::string_view text);

}  // namespace quire
