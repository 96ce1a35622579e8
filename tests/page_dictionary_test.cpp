// The page's preset dictionary: which words it keeps, in what order, and its bound.
#include "tools/heatmap/page_dictionary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quire {
namespace {

std::string text_of(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(PageDictionary, KeepsTheMostUsedWordsBestLastThenTheFirstPageHeader) {
  std::string document = "<mediawiki>\n  <page>\n    <title>A</title>\n    <text xml:space=\"preserve\">";
  for (int i = 0; i < 50; ++i) document += "the history of history, ";
  document += "a once-used word: singular. abc abc abc </text>\n  </page>\n";
  const std::string d = text_of(page_dictionary(document));
  // "history" (100 uses) outranks "title" (twice, 5 letters), which outranks "page" and "text"
  // (a tie, in the words' order); "the" and "abc" are too short, "singular" and "mediawiki" used
  // once; the header ends the dictionary.
  EXPECT_EQ(d, " text page title history<page>\n    <title>A</title>\n    ");
  // The bound holds, the header first to go in whole, then as many words as fit.
  EXPECT_EQ(text_of(page_dictionary(document, 50)), " title history<page>\n    <title>A</title>\n    ");
  EXPECT_EQ(text_of(page_dictionary(document, 10)), "<page>\n   ");
  EXPECT_EQ(text_of(page_dictionary("", 100)), "");
}

}  // namespace
}  // namespace quire
