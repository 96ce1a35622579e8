#pragma once
// Moves the article lines that the text keeps after its main part back into
// place: a run of moved lines, ending with the one that closes the article
// text, goes in front of the main-part line ending in "</revision>" of every
// article whose text is still open there and began at least four lines before.
#include <cstddef>
#include <cstdint>
#include <span>

#include "format/layout.h"
#include "format/status.h"
#include "text/text_observer.h"

namespace quire {

class ArticleRestorer {
 public:
  explicit ArticleRestorer(const Layout& layout);

  // Copies the expanded text into output with the moved lines restored; the
  // bytes written are counted in output_length. Fails when the text breaks
  // its layout or the output would not fit.
  Status restore(std::span<const uint8_t> expanded, std::span<uint8_t> output, size_t& output_length);
  // The same, telling `observer` every span copied (instantiated for
  // NullTextObserver and TextCostCarrier).
  template <class Observer>
  Status restore(std::span<const uint8_t> expanded, std::span<uint8_t> output, size_t& output_length,
                 Observer& observer);

 private:
  Status main_line_length(std::span<const uint8_t> expanded, size_t line_start, size_t& length) const;
  template <class Observer>
  Status insert_moved_lines(std::span<const uint8_t> expanded, Observer& observer);
  // Appends expanded[from .. from + length - 1] to the output.
  template <class Observer>
  Status append(std::span<const uint8_t> expanded, size_t from, size_t length, Observer& observer);

  uint32_t main_line_count_;
  uint32_t last_line_length_;
  uint32_t tail_start_;

  int64_t line_number_ = 0;  // current main-part line, from 1
  uint32_t lines_left_ = 0;
  int in_text_ = 0;          // 1 after a line holding "<tex", 0 after one holding "</te"
  int64_t text_line_ = 0;    // the last line that held "<tex"
  size_t tail_pos_ = 0;
  std::span<uint8_t> output_;
  size_t output_pos_ = 0;
};

}  // namespace quire
