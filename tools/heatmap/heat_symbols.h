#pragma once
// What the heat map knows of each document byte beyond its cost: the coded
// symbol that wrote it (so that a hover can name what was coded and its
// exact bits) and the kind of content it belongs to.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quire {

// The coded forms of the second stream, as the cost map splits it.
enum class SymbolForm : uint8_t { kWordCode, kLiteral, kEscape, kControl };
std::string_view symbol_form_name(SymbolForm form);  // "word code", "literal", "escape", "control"

// A coded symbol that wrote bytes of the expanded text. Its form is that of
// its first coded byte: a literal wrote itself; an escape, the byte after it.
struct HeatSymbol {
  double bits = 0.0;  // its own bits and those of the controls before it that wrote nothing
  uint32_t coded_bytes = 0;  // its own, the carried controls' not counted
  SymbolForm form = SymbolForm::kLiteral;
  // How many symbols that wrote nothing handed it their bits: the controls
  // before it (and a word code of an empty word, which writes nothing either).
  uint16_t carried_controls = 0;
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

// The kind of each byte of the document, by these rules:
// - page headers: every byte outside the text elements (an element runs from
//   "<text" to the end of its "</text>", or of the document);
// - inside an element, spans claim their bytes in this order, each taking
//   only bytes no earlier one took:
//   references: "<ref" (followed by a space, "/" or ">") to the end of the
//     next "</ref>" (its opening tag alone when none follows), or a
//     self-closing one to its "/>";
//   templates: "{{" to its matching "}}", nested ones counted (one never
//     closed claims nothing);
//   links: "[[" to its matching "]]" likewise, and "[http" or "[ftp" to the
//     next "]" on its line;
//   tags: "<" followed by a letter, "/" or "!" to the next ">" on its line
//     ("<!--" to the next "-->"), and entities ("&name;", "&#123;", "&#x7b;",
//     and "&amp;name;" whole);
//   tables: the lines from one beginning "{|" to one beginning "|}"
//     (leading spaces and tabs allowed, nested tables counted), line ends apart;
//   headings: a line that begins and ends with "==" (trailing spaces apart),
//     at least 4 bytes long, line end apart;
//   where the text spells "<" and ">" as "&lt;" and "&gt;" (as the document's
//   XML does), the rules read them as "<" and ">";
// - each byte left: digits 0-9, punctuation (ASCII's), whitespace (space,
//   tab, line end, carriage return), and prose for the rest (letters and
//   every byte of a UTF-8 character beyond ASCII).
std::vector<ContentKind> classify_content(std::string_view document);

// The text elements of a document, [start, end) each, in order.
struct TextElement {
  size_t start = 0, end = 0;
};
std::vector<TextElement> text_elements(std::string_view document);

}  // namespace quire
