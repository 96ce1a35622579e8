// Stand-in for the data side's definitions until its branch lands.
#include "tools/heatmap/heat_symbols.h"

namespace quire {

// heat_symbols.cpp defines this function too, so only one of the two files may be linked into a
// program. The enum's value is the index here, unchecked.
std::string_view symbol_form_name(SymbolForm form) {
  constexpr std::string_view kNames[] = {"word code", "literal", "escape", "control"};
  return kNames[static_cast<size_t>(form)];
}

std::string_view content_kind_name(ContentKind kind) {
  constexpr std::string_view kNames[] = {"prose",      "tags",   "templates",   "links",      "tables",      "headings",
                                         "references", "digits", "punctuation", "whitespace", "page_headers"};
  return kNames[static_cast<size_t>(kind)];
}

// One entry per document byte, so the result can be indexed like the real one.
std::vector<ContentKind> classify_content(std::string_view document) {
  return std::vector<ContentKind>(document.size(), ContentKind::kProse);
}

}  // namespace quire
