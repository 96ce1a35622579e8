/*
 * Assembles the demo document page by page so that its line and byte totals come out exactly, and
 * codes it along the way. Ordinary pages are added while there is ample room, with the writer
 * steered towards the wanted line length and coded size. Some pages have their last text lines set
 * apart: these stay in place in the document, but their codes are collected separately and follow
 * those of the main part. One page then supplies the moved bytes still lacking, and a last page
 * takes up the exact remainder of the main part.
 */
#include "tools/demo/demo_document.h"

#include <algorithm>

namespace quire {

DemoTextTargets DemoTextTargets::from_layout(const Layout& layout) {
  DemoTextTargets t;
  t.main_lines = layout.main_line_count;
  t.main_bytes = layout.tail_start;
  // Without the test, an output no longer than the main part would wrap the unsigned difference;
  // it means there is nothing to move.
  t.moved_bytes = layout.output_length > layout.tail_start ? layout.output_length - layout.tail_start : 0;
  t.coded_limit = layout.expander_input_length;
  t.last_line_length = layout.last_line_length;
  return t;
}

namespace {

// The word choice (see ArticleKnobs) at which the coded text runs about on course.
constexpr double kBaseWordChoice = 10;

// Holds the running totals of one document and is good for a single run(). Targets, writer and
// text belong to the caller and must outlive it. Each coder keeps capitals state from line to
// line, so main and moved lines, which end up in separate stretches of coded text, need a coder
// each.
class Assembly {
 public:
  Assembly(const DemoTextTargets& targets, ArticleWriter& writer, const WordCoder::CodeTable& codes,
           DemoText& text)
      : t_(targets), writer_(writer), main_coder_(codes), moved_coder_(codes), text_(text) {
    mean_line_ = static_cast<double>(t_.main_bytes) / static_cast<double>(std::max<uint64_t>(1, t_.main_lines));
    // Room for the page that completes the moved lines and the last page,
    // which in a small document are a large share of it.
    end_lines_ = std::min<uint64_t>(600, std::max<uint64_t>(t_.main_lines / 10, 200));
    // Steering aims this far below the coded limit: a limit of 10,000,000 reserves 5,000 bytes,
    // one of 3,000 only 1,500.
    coded_reserve_ = std::min(std::max<uint64_t>(t_.coded_limit / 2000, 2048), t_.coded_limit / 2);
    // An eighth of the moved bytes, between 400 and 4,000. With fewer than 400 to move, the margin
    // is all of them, so choose_moved takes none and the completing page supplies the lot.
    moved_margin_ = std::clamp<uint64_t>(t_.moved_bytes / 8, std::min<uint64_t>(t_.moved_bytes, 400), 4000);
  }

  Status run();

 private:
  uint64_t remaining_lines() const { return t_.main_lines - main_lines_; }
  uint64_t remaining_bytes() const { return t_.main_bytes - main_bytes_; }

  void add_main(const std::string& line) {
    text_.document += line;
    main_coder_.encode(line, text_.coded);
    ++main_lines_;
    main_bytes_ += line.size();
  }

  void add_page(const DemoPage& page, int moved) {
    const int first_moved = moved > 0 ? page.text_last - moved + 1 : page.text_last + 1;
    for (int i = 0; i < static_cast<int>(page.lines.size()); ++i) {
      const std::string& line = page.lines[i];
      if (i >= first_moved && i <= page.text_last) {
        text_.document += line;
        moved_coder_.encode(line, moved_coded_);
        moved_bytes_ += line.size();
      } else {
        add_main(line);
      }
    }
    ++text_.pages;
    if (moved > 0) {
      ++text_.moved_runs;
      text_.moved_lines += static_cast<uint32_t>(moved);
      if (moved == 1) ++text_.single_line_runs;
    }
  }

  // Nudges the page writer back towards the mean line length and the coded length.
  void steer() {
    // Every 20 mean lines of surplus take one percent off the length. At a mean of 50 bytes, 1,000
    // lines holding 60,000 bytes are 10,000 over, which gives 100 - 10 = 90.
    const double surplus = static_cast<double>(main_bytes_) - mean_line_ * static_cast<double>(main_lines_);
    writer_.knobs.length_percent = static_cast<int>(std::clamp(100 - surplus / (mean_line_ * 20), 30.0, 300.0));
    const double done = static_cast<double>(main_bytes_ + moved_bytes_) /
                        static_cast<double>(t_.main_bytes + t_.moved_bytes);
    const double coded_goal = static_cast<double>(t_.coded_limit - coded_reserve_) * done;
    // Positive room means the coded text is shorter than planned, so more words outside the
    // dictionary are let in; 4,000 bytes of room give 10 + 20 = 30, and -4,000 gives -10, which
    // favours frequent words.
    const double room = coded_goal - static_cast<double>(text_.coded.size() + moved_coded_.size());
    writer_.knobs.word_choice = static_cast<int>(std::clamp(kBaseWordChoice + room / 200, -400.0, 400.0));
  }

  // How many of the text's last lines this page sets apart (0: none), keeping
  // the moved length a little behind its share of the main part.
  int choose_moved(const DemoPage& page) {
    if (!page.can_move(1)) return 0;
    // For 8,000 moved bytes, a margin of 1,000 and half the main part written, 4,000 - 1,000 =
    // 3,000 bytes may have been moved by now.
    const double allowed = static_cast<double>(t_.moved_bytes) * static_cast<double>(main_bytes_) /
                               static_cast<double>(t_.main_bytes) -
                           static_cast<double>(moved_margin_);
    const double behind = allowed - static_cast<double>(moved_bytes_);
    if (behind <= 0 || (behind < static_cast<double>(moved_margin_) && !writer_.random().chance(500))) return 0;
    const int most = std::min(12, page.text_last - page.text_first - 3);
    int count = most < 2 || writer_.random().chance(400) ? 1 : writer_.random().between(2, most);
    // Drops lines from the front of the run until it fits. If the last three are 300, 200 and 90
    // bytes and behind is 500, 590 is too much and two lines, 290 bytes, are taken.
    for (; count > 0; --count) {
      uint64_t run = 0;
      for (int i = page.text_last - count + 1; i <= page.text_last; ++i) run += page.lines[i].size();
      if (static_cast<double>(run) <= behind) return count;
    }
    return 0;
  }

  // Whether the page leaves room for `reserve` more lines of mean length.
  bool fits(const DemoPage& page, uint64_t reserve) const {
    // Counts the whole page, including lines that may be set apart later, so the estimate errs
    // towards too little room.
    return page.lines.size() + reserve <= remaining_lines() &&
           static_cast<double>(page.bytes()) + static_cast<double>(reserve) * mean_line_ <=
               static_cast<double>(remaining_bytes());
  }

  const DemoTextTargets& t_;
  ArticleWriter& writer_;
  WordCoder main_coder_, moved_coder_;
  DemoText& text_;
  std::vector<uint8_t> moved_coded_;
  double mean_line_ = 0;
  uint64_t end_lines_ = 0, coded_reserve_ = 0, moved_margin_ = 0;
  uint64_t main_lines_ = 0, main_bytes_ = 0, moved_bytes_ = 0;
};

Status Assembly::run() {
  text_.document.reserve(t_.main_bytes + t_.moved_bytes);
  text_.coded.reserve(t_.coded_limit);
  for (const std::string& line : writer_.dump_header()) add_main(line);
  while (remaining_lines() >= end_lines_ &&
         static_cast<double>(remaining_bytes()) >= static_cast<double>(end_lines_) * mean_line_) {
    steer();
    const DemoPage page = writer_.page();
    // A page that does not fit is dropped and ends the loop, leaving the room to the two closing
    // steps.
    if (!fits(page, end_lines_ / 2)) break;
    add_page(page, choose_moved(page));
  }
  // One page's closing lines take up exactly what the moved lines still lack.
  const uint64_t missing = t_.moved_bytes - moved_bytes_;
  // choose_moved stays at least moved_margin_ below the target, so the difference cannot wrap and
  // is zero only when nothing is to be moved.
  if (missing > 0) {
    if (missing < 24) {
      return Status::invalid("the moved lines cannot be completed: " + std::to_string(missing) + " bytes missing");
    }
    // About 600 bytes a line, in 1 to 12 lines: 3,000 missing bytes make 5 lines. page_ending_in
    // needs at least 24 bytes for each.
    const int count = static_cast<int>(std::min<uint64_t>(std::clamp<uint64_t>(missing / 600, 1, 12), missing / 24));
    DemoPage page = writer_.page_ending_in(static_cast<size_t>(missing), count);
    // Near the end of a small document one page is a large share of the room
    // left; pages differ in length, so another one may fit.
    for (int tries = 1; !fits(page, 20) && tries < 64; ++tries)
      page = writer_.page_ending_in(static_cast<size_t>(missing), count);
    if (!fits(page, 20)) {
      return Status::invalid("no room for the page that completes the moved lines " + std::to_string(page.lines.size()) + " " + std::to_string(page.bytes()) + " rem " + std::to_string(remaining_lines()) + " " + std::to_string(remaining_bytes()) + " missing " + std::to_string(missing) + " count " + std::to_string(count));
    }
    add_page(page, count);
  }
  std::vector<std::string> last_page;
  if (!writer_.final_page(static_cast<uint32_t>(remaining_lines()), remaining_bytes(), t_.last_line_length,
                          last_page)) {
    return Status::invalid("the last page cannot take the remaining " + std::to_string(remaining_lines()) + " lines");
  }
  for (const std::string& line : last_page) add_main(line);
  ++text_.pages;
  if (main_lines_ != t_.main_lines || main_bytes_ != t_.main_bytes || moved_bytes_ != t_.moved_bytes) {
    return Status::invalid("the document missed its line or byte totals");
  }
  // The moved codes are joined on directly and were coded from a fresh state, so capitals must not
  // carry over the seam.
  if (main_coder_.caps_pending()) {
    return Status::invalid("the main part ends in capitals");
  }
  text_.coded.insert(text_.coded.end(), moved_coded_.begin(), moved_coded_.end());
  text_.counts = main_coder_.counts();
  text_.counts.add(moved_coder_.counts());
  // Steering only aims at the limit, so it is enforced here; second_stream would otherwise cut off
  // the end of the codes.
  if (text_.coded.size() > t_.coded_limit) {
    return Status::invalid("the coded text is " + std::to_string(text_.coded.size() - t_.coded_limit) + " bytes too long");
  }
  return {};
}

}  // namespace

Status assemble_demo_text(const DemoTextTargets& targets, ArticleWriter& writer,
                          const WordCoder::CodeTable& codes, DemoText& text) {
  text = DemoText{};
  // Also keeps the divisors in steer and choose_moved above zero; 100 lines need at least 2,000
  // bytes.
  if (targets.main_lines < 100 || targets.main_bytes < targets.main_lines * 20) {
    return Status::invalid("the layout's main part is too small for a demo document");
  }
  Assembly assembly(targets, writer, codes, text);
  return assembly.run();
}

}  // namespace quire
