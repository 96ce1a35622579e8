#pragma once
// A made-up heat map with a document to go with it, for the page's tests and
// the browser check: articles of words, markup and wider characters, each
// byte written by a symbol of made-up bits, no decode needed. Article 0
// opens with the cases a reader checks by hand (see kSyntheticOpening).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/heatmap/heat_map.h"

namespace quire {

struct SyntheticHeatMap {
  std::string document;
  std::vector<float> costs;
  HeatMap map;
};

// The start of article 0's text: "remarkable" one word code of 0.5 bits,
// "Name" a word code of 19.54 bits between bold quotes coded as literals,
// "€" three literals of 40 bits in all.
inline constexpr const char* kSyntheticOpening = "The word remarkable costs half a bit; '''Name''' is bold; \xE2\x82\xAC costs 40 bits.\n";

// The titles of articles 1 to 4: a right-to-left override, markup, an
// ampersand and none at all.
inline const std::vector<std::string> kHostileTitles = {"\xE2\x80\xAE" "evil 123", "<script>alert(1)</script>", "Q & A", ""};

// `articles` articles of about `mean_bytes` each, one in sixteen six times
// as long (so about 1.3 times `mean_bytes` on average); with `against`, the other
// file's costs too: article 1's halved, the others a few percent either way.
SyntheticHeatMap make_synthetic_heat_map(size_t articles, size_t mean_bytes, bool against, uint32_t seed = 7);

}  // namespace quire
