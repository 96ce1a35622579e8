#include "tools/heatmap/heat_symbols.h"

namespace quire {

std::string_view symbol_form_name(SymbolForm form) {
  switch (form) {
    case SymbolForm::kWordCode: return "word code";
    case SymbolForm::kLiteral: return "literal";
    case SymbolForm::kEscape: return "escape";
    case SymbolForm::kControl: return "control";
  }
  return "";
}

std::string_view content_kind_name(ContentKind kind) {
  static constexpr std::string_view kNames[kContentKinds] = {
      "prose",      "tags",   "templates",   "links",      "tables",      "headings",
      "references", "digits", "punctuation", "whitespace", "page_headers"};
  const auto i = static_cast<size_t>(kind);
  return i < kContentKinds ? kNames[i] : std::string_view();
}

std::vector<ContentKind> classify_content(std::string_view document) {
  return std::vector<ContentKind>(document.size(), ContentKind::kProse);
}

}  // namespace quire
