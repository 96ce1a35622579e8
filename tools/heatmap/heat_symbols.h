#pragma once
// What the heat map knows of each document byte beyond its cost: the coded
// symbol that wrote it (so that a hover can name what was coded and its
// exact bits) and the kind of content it belongs to.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quire {

// The coded forms of the second stream, as the cost map splits it.
enum class SymbolForm : uint8_t { kWordCode, kLiteral, kEscape, kControl };
std::string_view symbol_form_name(SymbolForm form);  // "word code", "literal", "escape", "control"

struct HeatSymbol {
  double bits = 0.0;  // its own bits and those of the controls before it that wrote nothing
  uint32_t coded_bytes = 0;
  SymbolForm form = SymbolForm::kLiteral;
  uint16_t carried_controls = 0;  // how many such controls handed it their bits
};

inline constexpr uint32_t kNoSymbol = UINT32_MAX;

struct HeatSymbols {
  std::vector<HeatSymbol> symbols;  // in coded order
  std::vector<uint32_t> of_byte;    // per document byte: its symbol, or kNoSymbol
};

// Every placed byte belongs to exactly one kind.
enum class ContentKind : uint8_t {
  kProse,
  kTags,
  kTemplates,
  kLinks,
  kTables,
  kHeadings,
  kReferences,
  kDigits,
  kPunctuation,
  kWhitespace,
  kPageHeaders,
};
inline constexpr size_t kContentKinds = 11;
std::string_view content_kind_name(ContentKind kind);  // "prose", "tags", ... as the JSON keys

struct KindTotal {
  uint64_t bytes = 0;
  double bits = 0.0;
};
using KindTotals = std::array<KindTotal, kContentKinds>;

// The kind of each byte of the document.
std::vector<ContentKind> classify_content(std::string_view document);

}  // namespace quire
