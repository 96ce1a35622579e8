#pragma once
// Writes the pages of the synthetic article dump: the page and revision
// markup around article texts in wiki syntax (links, templates, headings,
// lists, tables, references), with English-looking prose drawn from the demo
// vocabulary. Also writes pieces of exact length, with which the document
// lands on its fixed totals.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/demo/demo_random.h"
#include "tools/demo/demo_vocabulary.h"

namespace quire {

struct DemoPage {
  std::vector<std::string> lines;  // each ends with LF
  int text_first = -1;             // the line that opens the article text
  int text_last = -1;              // the line that closes it with "</text>"

  // Whether the text's last `count` lines may stand apart: the text must
  // keep at least four lines in front of the closing revision line.
  bool can_move(int count) const {
    return count >= 1 && text_first >= 0 && text_last - count + 1 - text_first >= 4;
  }
  size_t bytes() const;
};

struct ArticleKnobs {
  // Per mille of prose words replaced: when positive by words the dictionary
  // lacks (longer coded text), when negative by very frequent words (shorter).
  int word_choice = 10;
  int length_percent = 100;  // scales the length of paragraphs and sections
};

class ArticleWriter {
 public:
  ArticleWriter(const DemoVocabulary& vocabulary, uint64_t seed);

  ArticleKnobs knobs;

  std::vector<std::string> dump_header();
  DemoPage page();
  // A page whose text ends in `count` lines of together exactly `run_bytes`
  // bytes, which may stand apart; run_bytes >= 24 * count.
  DemoPage page_ending_in(size_t run_bytes, int count);
  // The page cut off by the end of the dump: exactly `lines` lines of
  // together `bytes` bytes, the last one `last_length` bytes long without LF.
  // False when no page of that shape is possible.
  bool final_page(uint32_t lines, uint64_t bytes, uint32_t last_length, std::vector<std::string>& out);

  // Exact-length pieces; words_exact(n) is n bytes of words and spaces.
  std::string words_exact(size_t length, bool capitalise);
  std::string line_exact(size_t length);  // includes the LF

  DemoRandom& random() { return random_; }

 private:
  // Words and names.
  std::string word();
  std::string common_word();
  std::string long_word();  // four letters or more
  std::string word_of_length(size_t length);
  std::string name();
  std::string person();
  std::string place();
  std::string acronym();
  std::string number();
  std::string year();
  std::string iso_date();
  std::string foreign_word();
  std::string title();

  // Inline pieces.
  std::string link();
  std::string cite();
  std::string sentence(int words, bool capitalise = true);
  std::string paragraph();
  std::string short_phrase();
  std::string url();

  // Blocks of body lines.
  void add_infobox(std::vector<std::string>& body);
  void add_list(std::vector<std::string>& body);
  void add_table(std::vector<std::string>& body);
  void add_section(std::vector<std::string>& body, int level);
  void add_closing_sections(std::vector<std::string>& body);
  void add_categories(std::vector<std::string>& body, const std::string& title);
  std::vector<std::string> body(const std::string& title, int sections);

  std::vector<std::string> page_head(const std::string& title, bool full_contributor);
  DemoPage assemble(std::vector<std::string> head, const std::vector<std::string>& body);
  int scaled(int value) const;

  const DemoVocabulary& vocabulary_;
  DemoRandom random_;
  ZipfSampler general_, frequent_, names_, places_, acronyms_, accented_;
  std::vector<std::vector<std::string>> by_length_;  // common words by length
  uint32_t page_id_ = 0;
  uint32_t revision_id_ = 1000;
};

}  // namespace quire
