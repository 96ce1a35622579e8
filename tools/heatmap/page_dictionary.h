#pragma once
// The preset dictionary of the page's deflated articles: the document's most
// used words and its first page header, so that an article's first use of a
// common word costs a match rather than its letters.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quire {

// At most `size` bytes: words of four letters or more, each after a space,
// ranked by count times length, the best last (nearest, so the cheapest to
// reach), then the text from the first "<page>" to its "<text".
std::vector<uint8_t> page_dictionary(std::string_view document, size_t size = 32767);

}  // namespace quire
