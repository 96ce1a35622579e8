/*
 * Gives every byte of a document one content kind. The ranges of the text elements are found
 * first; all bytes start as page headers, then each element's bytes are reset to kUnclaimed and
 * handed to a fresh ElementClassifier. Its passes write into that one shared array, where an
 * earlier pass's claim stands against later ones, so the order of the passes decides the result.
 * The name lookups for the two enums stand apart from this.
 */
#include "tools/heatmap/heat_symbols.h"

#include <algorithm>
#include <span>
#include <utility>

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
  // Indexed by the enum's value, so the names must keep the enumerators' order.
  static constexpr std::string_view kNames[kContentKinds] = {
      "prose",      "tags",   "templates",   "links",      "tables",      "headings",
      "references", "digits", "punctuation", "whitespace", "page_headers"};
  const auto i = static_cast<size_t>(kind);
  // kUnclaimed equals kContentKinds, so it gets an empty name instead of a read past the array.
  return i < kContentKinds ? kNames[i] : std::string_view();
}

namespace {

constexpr std::string_view kTextOpen = "<text";
constexpr std::string_view kTextClose = "</text>";

// Whether "<text" at `pos` opens a text element (and is not a longer name).
bool opens_text(std::string_view document, size_t pos) {
  const size_t after = pos + kTextOpen.size();
  // A document that stops right after "<text" still counts as opening an element, which then has
  // just those 5 bytes.
  if (after >= document.size()) return after == document.size();
  const char c = document[after];
  return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool is_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// Marks the bytes no rule has claimed yet.
constexpr auto kUnclaimed = static_cast<ContentKind>(kContentKinds);

// One text element's bytes, claimed span by span.
class ElementClassifier {
 public:
  // `kinds` must be as long as `text` and filled with kUnclaimed beforehand, since claim() writes
  // over nothing else.
  ElementClassifier(std::string_view text, std::span<ContentKind> kinds, size_t content_start, size_t content_end)
      : t_(text), kinds_(kinds), content_start_(content_start), content_end_(content_end) {}

  // Each pass scans the whole text, not just what is left, and claim() drops the bytes already
  // taken: in "{{a [[b]]}}" the templates pass takes all 11 bytes and the links pass adds none.
  // The final loop leaves no byte at kUnclaimed.
  void run() {
    references();
    nested("{{", "}}", ContentKind::kTemplates);
    nested("[[", "]]", ContentKind::kLinks);
    external_links();
    tags();
    lines();
    for (size_t i = 0; i < t_.size(); ++i)
      if (kinds_[i] == kUnclaimed) kinds_[i] = kind_of_byte(t_[i]);
  }

 private:
  static ContentKind kind_of_byte(char c) {
    if (is_digit(c)) return ContentKind::kDigits;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return ContentKind::kWhitespace;
    if (is_punctuation(c)) return ContentKind::kPunctuation;
    // Bytes of 0x80 and up land here whether char is signed or not: they are either negative or
    // above '~', outside all the ranges tested.
    return ContentKind::kProse;
  }

  void claim(size_t from, size_t to, ContentKind kind) {
    to = std::min(to, t_.size());
    for (size_t i = from; i < to; ++i)
      if (kinds_[i] == kUnclaimed) kinds_[i] = kind;
  }

  // compare() shortens its range at the end of the text, so a cut-off match is simply false, but
  // it throws when pos is past t_.size(). Callers must keep pos at or below the size.
  bool spells(size_t pos, std::string_view s) const { return t_.compare(pos, s.size(), s) == 0; }
  // The length of a "<" (or "&lt;") at pos, 0 if none; likewise ">".
  size_t lt_at(size_t pos) const { return pos < t_.size() && t_[pos] == '<' ? 1 : spells(pos, "&lt;") ? 4 : 0; }
  size_t gt_at(size_t pos) const { return pos < t_.size() && t_[pos] == '>' ? 1 : spells(pos, "&gt;") ? 4 : 0; }

  // The end of the tag whose "<" is at pos (past its ">"), or npos when no
  // ">" comes on its line before another "<".
  size_t tag_end(size_t pos) const {
    for (size_t i = pos + lt_at(pos); i < t_.size() && t_[i] != '\n'; ++i) {
      if (const size_t gt = gt_at(i)) return i + gt;
      if (lt_at(i) > 0) break;
    }
    return std::string_view::npos;
  }

  // The end of the first "</ref>" from `from` on, or npos. Asked with
  // `from` increasing, so one search serves every reference before it.
  size_t closing_ref_end(size_t from) {
    constexpr size_t npos = std::string_view::npos;
    // The last result is reused while it still lies at or after `from`; npos is final, as a later
    // start cannot find more. A `from` that went backwards could miss a nearer close.
    if (searched_ && (close_ == npos || close_ >= from)) return close_ == npos ? npos : close_end_;
    searched_ = true;
    for (close_ = t_.find("/ref", from); close_ != npos; close_ = t_.find("/ref", close_ + 1)) {
      const bool opened = (close_ >= 1 && t_[close_ - 1] == '<') || (close_ >= 4 && spells(close_ - 4, "&lt;"));
      // Requiring ">" right after "/ref" keeps "</references>" from closing a reference.
      if (const size_t gt = gt_at(close_ + 4); opened && gt > 0) {
        close_end_ = close_ + 4 + gt;
        return close_end_;
      }
    }
    return npos;
  }

  void references() {
    for (size_t pos = 0; pos < t_.size(); ++pos) {
      const size_t lt = lt_at(pos);
      if (lt == 0 || !spells(pos + lt, "ref")) continue;
      const size_t after = pos + lt + 3;
      // The byte after "ref" must end the name, or "<references>" would be taken for a reference.
      if (!(after < t_.size() && (t_[after] == ' ' || t_[after] == '/' || gt_at(after) > 0))) continue;
      const size_t open_end = tag_end(pos);
      if (open_end == std::string_view::npos) continue;
      // The ">" may be spelled in 1 or 4 bytes, and the "/" of a self-closing tag sits just before
      // it: for "<ref/>" open_end is 6 and the byte looked at is 4.
      const size_t gt = t_[open_end - 1] == '>' ? 1 : 4;
      size_t end = open_end;
      if (t_[open_end - gt - 1] != '/') {  // not self-closing: through its "</ref>"
        const size_t close = closing_ref_end(open_end);
        if (close != std::string_view::npos) end = close;
      }
      claim(pos, end, ContentKind::kReferences);
      // The loop's ++pos then resumes at `end`, so a "<ref" inside the claimed span starts no span
      // of its own.
      pos = end - 1;
    }
  }

  // Spans from `open` to its matching `close`, nested ones counted; an open
  // that is never closed claims nothing, and a stray close is no span.
  void nested(std::string_view open, std::string_view close, ContentKind kind) {
    // A stack of open positions: a close pairs with the latest open. In "{{a{{b}}" only the inner
    // span, 3 to 8, is recorded, and the outer open stays on the stack unused.
    std::vector<size_t> opens;
    std::vector<std::pair<size_t, size_t>> spans;
    for (size_t pos = 0; pos + 1 < t_.size();) {
      if (spells(pos, open)) {
        opens.push_back(pos);
        pos += open.size();
      } else if (!opens.empty() && spells(pos, close)) {
        pos += close.size();
        spans.emplace_back(opens.back(), pos);
        opens.pop_back();
      } else {
        ++pos;
      }
    }
    // Spans are recorded as they close, inner before outer. Sorting by start puts the outer one
    // first, so those within it can be skipped.
    std::sort(spans.begin(), spans.end());
    size_t claimed_to = 0;  // spans inside one already claimed add nothing
    for (const auto& [from, to] : spans) {
      if (to <= claimed_to) continue;
      claim(std::max(from, claimed_to), to, kind);
      claimed_to = to;
    }
  }

  void external_links() {
    for (size_t pos = t_.find('['); pos != std::string_view::npos; pos = t_.find('[', pos + 1)) {
      // This also passes over the first bracket of "[[", whose next byte is another "[".
      if (!spells(pos + 1, "http") && !spells(pos + 1, "ftp")) continue;
      const size_t end = t_.find_first_of("]\n", pos);
      if (end == std::string_view::npos || t_[end] != ']') continue;
      claim(pos, end + 1, ContentKind::kLinks);
      pos = end;
    }
  }

  // The length of an entity at pos ("&name;", "&#123;", "&#x7b;", and
  // "&amp;name;" whole), 0 if none.
  size_t entity_at(size_t pos) const {
    // Bounds the scan from each "&"; the count includes a leading "#" or "#x" but not the ";".
    constexpr size_t kLongest = 32;
    if (pos >= t_.size() || t_[pos] != '&') return 0;
    size_t i = pos + 1;
    if (spells(i, "amp;") && i + 4 < t_.size() && (is_letter(t_[i + 4]) || t_[i + 4] == '#')) {
      // 5 is the length of "&amp;": "&amp;nbsp;" gives 5 + 5 = 10. Without a valid name behind it,
      // "&amp;" counts alone, as 5 bytes.
      if (const size_t inner = entity_body(i + 4, kLongest)) return 5 + inner;
    }
    const size_t body = entity_body(i, kLongest);
    return body > 0 ? 1 + body : 0;
  }
  // "name;" or "#123;" or "#x7b;" at pos: its length, 0 if none.
  size_t entity_body(size_t pos, size_t longest) const {
    size_t i = pos;
    bool (*allowed)(char) = [](char c) { return is_letter(c) || is_digit(c); };
    if (i < t_.size() && t_[i] == '#') {
      ++i;
      allowed = is_digit;
      if (i < t_.size() && (t_[i] == 'x' || t_[i] == 'X')) {
        ++i;
        allowed = is_hex;
      }
    }
    // Marks where the name or digits begin, so that "&;", "&#;" and "&#x;" are no entities.
    const size_t first = i;
    while (i < t_.size() && i - pos < longest && allowed(t_[i])) ++i;
    return i > first && i < t_.size() && t_[i] == ';' ? i + 1 - pos : 0;
  }

  void tags() {
    for (size_t pos = 0; pos < t_.size(); ++pos) {
      if (t_[pos] != '<' && t_[pos] != '&') continue;
      const size_t lt = lt_at(pos);
      size_t end = std::string_view::npos;
      if (lt > 0 && (spells(pos + lt, "!--"))) {
        const size_t close = t_.find("--", pos + lt + 3);
        // Stepping by one byte lets "--->" close a comment: its first "--" is followed by "-", the
        // next by ">". Unlike other tags, a comment may run over several lines.
        for (size_t c = close; c != std::string_view::npos; c = t_.find("--", c + 1)) {
          if (const size_t gt = gt_at(c + 2)) {
            end = c + 2 + gt;
            break;
          }
        }
      } else if (lt > 0 && pos + lt < t_.size() && (is_letter(t_[pos + lt]) || t_[pos + lt] == '/' ||
                                                     t_[pos + lt] == '!')) {
        end = tag_end(pos);
      }
      if (end == std::string_view::npos) {
        // An "&lt;" that opens no complete tag, as in "a &lt; b", still counts as a 4-byte entity;
        // a bare "<" is left for the final loop.
        const size_t entity = entity_at(pos);
        if (entity == 0) continue;
        end = pos + entity;
      }
      claim(pos, end, ContentKind::kTags);
      pos = end - 1;
    }
  }

  // Table and heading lines, within the element's content.
  void lines() {
    // Depth of open tables. One never closed takes every line to the end of the content.
    int tables = 0;
    for (size_t start = content_start_; start < content_end_;) {
      size_t end = t_.find('\n', start);
      end = end == std::string_view::npos ? content_end_ : std::min(end, content_end_);
      size_t first = start;
      while (first < end && (t_[first] == ' ' || t_[first] == '\t')) ++first;
      if (spells(first, "{|")) ++tables;
      if (tables > 0) {
        // Claimed before the depth drops, so the closing "|}" line belongs to the table too. The
        // line end is left out and becomes whitespace.
        claim(start, end, ContentKind::kTables);
        if (spells(first, "|}")) --tables;
      } else {
        size_t last = end;
        while (last > start && is_blank(t_[last - 1])) --last;
        // The length test keeps the two "==" from overlapping, as they would in "===".
        if (last - start >= 4 && spells(start, "==") && spells(last - 2, "==")) claim(start, last, ContentKind::kHeadings);
      }
      start = end + 1;
    }
  }

  std::string_view t_;
  std::span<ContentKind> kinds_;
  size_t content_start_, content_end_;
  // Needed because close_ starts at 0, which would otherwise look like a position already found.
  bool searched_ = false;
  size_t close_ = 0, close_end_ = 0;  // the last "</ref>" found: its "/ref" and its end
};

}  // namespace

// The ranges come out in order and never overlap, because the search resumes at each element's
// end; a "<text" before the first "</text>" is part of the element already open.
std::vector<TextElement> text_elements(std::string_view document) {
  std::vector<TextElement> elements;
  for (size_t pos = document.find(kTextOpen); pos != std::string_view::npos; pos = document.find(kTextOpen, pos)) {
    if (!opens_text(document, pos)) {
      pos += kTextOpen.size();
      continue;
    }
    const size_t tag_end = document.find('>', pos);
    size_t end = document.size();
    if (tag_end != std::string_view::npos && document[tag_end - 1] == '/') {
      end = tag_end + 1;  // an empty element
    } else if (const size_t close = document.find(kTextClose, pos); close != std::string_view::npos) {
      end = close + kTextClose.size();
    }
    elements.push_back({pos, end});
    pos = end;
  }
  return elements;
}

std::vector<ContentKind> classify_content(std::string_view document) {
  std::vector<ContentKind> kinds(document.size(), ContentKind::kPageHeaders);
  for (const TextElement& e : text_elements(document)) {
    const std::string_view text = document.substr(e.start, e.end - e.start);
    const std::span<ContentKind> element(kinds.data() + e.start, text.size());
    std::fill(element.begin(), element.end(), kUnclaimed);
    // With no ">" in the element, find() gives npos and the minimum makes open_end the full size,
    // so the content is empty.
    const size_t open_end = std::min(text.find('>'), text.size() - 1) + 1;
    // The size test keeps the closing tag from overlapping the opening one. For "<text>a</text>",
    // 14 bytes, open_end is 6 and the content is [6, 7); lines() then sees a first line free of
    // the opening tag.
    const bool closed = text.size() >= open_end + kTextClose.size() && text.ends_with(kTextClose);
    ElementClassifier(text, element, open_end, closed ? text.size() - kTextClose.size() : text.size()).run();
  }
  return kinds;
}

}  // namespace quire
