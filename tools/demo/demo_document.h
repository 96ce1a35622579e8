#pragma once
// Puts the demo document together page by page and codes it on the way, so
// that it lands exactly on the layout's fixed totals: the main part's line
// count and length (its last line of fixed length, without LF), the length of
// the lines that stand apart after it, and a coded length that fits the
// expander's input. Two slow feedback loops steer the pages: paragraph length
// keeps the mean line length on course and the share of words the dictionary
// lacks keeps the coded length on course.
#include <cstdint>
#include <string>
#include <vector>

#include "format/layout.h"
#include "tools/demo/demo_article.h"
#include "tools/demo/demo_word_coder.h"
#include "format/status.h"

namespace quire {

struct DemoTextTargets {
  uint64_t main_lines = 0;
  uint64_t main_bytes = 0;     // TAIL_START
  uint64_t moved_bytes = 0;    // the lines after the main part
  uint64_t coded_limit = 0;    // the expander's input length
  uint32_t last_line_length = 0;

  static DemoTextTargets from_layout(const Layout& layout);
};

struct DemoText {
  std::string document;         // the restored document
  std::vector<uint8_t> coded;   // the expanded text coded: main part, then the moved lines
  CodingCounts counts;
  uint32_t pages = 0;
  uint32_t moved_runs = 0, single_line_runs = 0, moved_lines = 0;
};

Status assemble_demo_text(const DemoTextTargets& targets, ArticleWriter& writer,
                          const WordCoder::CodeTable& codes, DemoText& text);

}  // namespace quire
