/*
 * Rebuilds the document with two read positions over the same expanded text: one walks the main
 * lines, the other, tail_pos_, walks the moved lines and carries on from article to article. For
 * each main line, restore finds its length, updates the text state from its marks, inserts moved
 * lines if due, then copies the line. Every copy goes through append, which checks the space and
 * informs the observer. A failed run leaves output_length at 0, though output may already be
 * partly written.
 */
#include "text/article_restorer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "text/text_costs.h"

namespace quire {

namespace {

constexpr uint8_t kLF = 10;

// Whether the text spells `literal` from `pos`; bytes outside the text never match.
bool spells(std::span<const uint8_t> text, int64_t pos, std::string_view literal) {
  if (pos < 0 || static_cast<uint64_t>(pos) + literal.size() > text.size()) return false;
  return std::memcmp(text.data() + pos, literal.data(), literal.size()) == 0;
}

// Whether `literal` starts at one of the `length` positions from `start`; a
// match may run past the line's end, but not past the text.
bool occurs(std::span<const uint8_t> text, size_t start, size_t length, std::string_view literal) {
  if (length == 0) return false;
  // The window reaches literal.size() - 1 bytes past the line so that a match can start on its
  // last byte: length 3 and "<tex" give 6 bytes. start must lie within the text, or the
  // subtraction wraps.
  const size_t span = std::min(length + literal.size() - 1, text.size() - start);
  const std::string_view window(reinterpret_cast<const char*>(text.data() + start), span);
  return window.find(literal) != std::string_view::npos;
}

// Offset of the first LF at or after `from`, or npos.
size_t find_lf(std::span<const uint8_t> text, size_t from) {
  if (from >= text.size()) return std::string_view::npos;
  const void* lf = std::memchr(text.data() + from, kLF, text.size() - from);
  return lf == nullptr ? std::string_view::npos
                       : static_cast<size_t>(static_cast<const uint8_t*>(lf) - text.data());
}

}  // namespace

ArticleRestorer::ArticleRestorer(const Layout& layout)
    : main_line_count_(layout.main_line_count),
      last_line_length_(layout.last_line_length),
      tail_start_(layout.tail_start) {}

Status ArticleRestorer::restore(std::span<const uint8_t> expanded, std::span<uint8_t> output,
                                size_t& output_length) {
  NullTextObserver none;
  return restore(expanded, output, output_length, none);
}

template <class Observer>
Status ArticleRestorer::restore(std::span<const uint8_t> expanded, std::span<uint8_t> output,
                                size_t& output_length, Observer& observer) {
  line_number_ = 0;
  lines_left_ = main_line_count_;
  in_text_ = 0;
  text_line_ = 0;
  tail_pos_ = tail_start_;
  output_ = output;
  output_pos_ = 0;
  output_length = 0;

  size_t line_start = 0;
  while (lines_left_ > 0) {
    ++line_number_;
    size_t length = 0;
    if (Status s = main_line_length(expanded, line_start, length); !s.ok()) return s;
    if (occurs(expanded, line_start, length, "<tex")) {
      in_text_ = 1;
      text_line_ = line_number_;
    }
    // Tested after the opening mark, so a line holding both leaves in_text_ at 0.
    if (occurs(expanded, line_start, length, "</te")) in_text_ = 0;
    // 12 is the 11 bytes of "</revision>" plus the LF that length counts: a line at 100 of length
    // 16 is compared from 104. A shorter first line gives a negative position, which spells
    // rejects.
    const int64_t revision_pos = static_cast<int64_t>(line_start + length) - 12;
    if (spells(expanded, revision_pos, "</revision>") && in_text_ == 1 &&
        line_number_ - text_line_ >= 4) {
      if (Status s = insert_moved_lines(expanded, observer); !s.ok()) return s;
    }
    if (Status s = append(expanded, line_start, length, observer); !s.ok()) return s;
    --lines_left_;
    line_start += length;
  }
  output_length = output_pos_;
  return {};
}

Status ArticleRestorer::main_line_length(std::span<const uint8_t> expanded, size_t line_start,
                                         size_t& length) const {
  if (lines_left_ == 1) {  // the last line has a fixed length and need not end in LF
    length = last_line_length_;
    // The order matters: once line_start is known to be within the text, the subtraction cannot
    // wrap.
    if (line_start <= expanded.size() && length <= expanded.size() - line_start) return {};
    return Status::invalid("the last line of the main text runs past the end of the text");
  }
  const size_t lf = find_lf(expanded, line_start);
  if (lf == std::string_view::npos) {
    return Status::invalid("line " + std::to_string(line_number_) + " of the main text has no line end");
  }
  length = lf - line_start + 1;
  return {};
}

template <class Observer>
Status ArticleRestorer::insert_moved_lines(std::span<const uint8_t> expanded, Observer& observer) {
  for (;;) {
    const size_t lf = find_lf(expanded, tail_pos_);
    if (lf == std::string_view::npos) {
      return Status::invalid("the moved lines run out before line " + std::to_string(line_number_) +
                             " of the main text gets its closing text line");
    }
    if (Status s = append(expanded, tail_pos_, lf + 1 - tail_pos_, observer); !s.ok()) return s;
    tail_pos_ = lf + 1;
    // The mark must be the line's last 7 bytes: with the LF at 50, bytes 43 to 49 are compared.
    // Otherwise the next moved line is copied too.
    if (spells(expanded, static_cast<int64_t>(lf) - 7, "</text>")) return {};
  }
}

template <class Observer>
Status ArticleRestorer::append(std::span<const uint8_t> expanded, size_t from, size_t length, Observer& observer) {
  // output_pos_ never passes the buffer's size, so this difference cannot wrap.
  if (length > output_.size() - output_pos_) {
    return Status::invalid("the restored text does not fit in the output buffer");
  }
  std::memcpy(output_.data() + output_pos_, expanded.data() + from, length);
  observer.span_copied(from, output_pos_, length);
  output_pos_ += length;
  return {};
}

// The template's body is visible only here, so an observer of another type needs its own
// instantiation to link.
template Status ArticleRestorer::restore(std::span<const uint8_t>, std::span<uint8_t>, size_t&, NullTextObserver&);
template Status ArticleRestorer::restore(std::span<const uint8_t>, std::span<uint8_t>, size_t&, TextCostCarrier&);

}  // namespace quire
