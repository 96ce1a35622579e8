/*
 * Pins the suffix rule table to its expected contents from three sides: how many rules carry each
 * code, where each run of equal codes begins, and what form a pattern may take. The order of rows
 * is tested apart from the counts, since swapped rows would leave the counts unchanged. Patterns
 * are spelled backwards, so "noi" is the ending "ion".
 */
#include "dictionary/suffix_rules.h"

#include <gtest/gtest.h>

#include <map>

namespace quire {
namespace {

TEST(SuffixRules, CountsPerCodeMatchTheTable) {
  const std::map<int, int> expected = {{0x05, 19}, {0x06, 78}, {0x07, 115}, {0x02, 39}, {0x01, 19},
                                       {0x03, 1},  {0x04, 1},  {0x57, 3},   {0x67, 2},  {0x62, 1},
                                       {0x63, 1},  {0x61, 2},  {0x21, 5},   {0x71, 6},  {0x51, 1},
                                       {0x72, 16}, {0x73, 6},  {0x30, 7},   {0x20, 21}, {0x70, 7},
                                       {0x10, 5},  {0x60, 2}};
  std::map<int, int> counted;
  for (const SuffixRule& rule : suffix_rule_table) ++counted[rule.code];
  // Comparing whole maps also fails on a code that is not expected at all.
  EXPECT_EQ(counted, expected);
  EXPECT_EQ(suffix_rule_table.size(), 357u);
}

// Code 0x07 has two runs, rows 97 to 208 and 212 to 214, which together make the 115 counted
// above. A run is therefore known by its start row, not by its code.
TEST(SuffixRules, RunsStartAtTheirRows) {
  struct RunStart {
    size_t row;
    uint8_t code;
    std::string_view pattern;
  };
  const RunStart starts[] = {
      {0, 0x05, "tnek"},    {19, 0x06, "tnecni"},  {97, 0x07, "noi"},     {209, 0x57, "ainomu"},
      {212, 0x07, "trops"}, {215, 0x67, "ztre"},   {217, 0x02, "yra"},    {256, 0x62, "yllih#"},
      {257, 0x63, "yllohw"}, {258, 0x61, "nessel"}, {260, 0x21, "sselb"},  {265, 0x71, "rettalps"},
      {271, 0x51, "yrub#"}, {272, 0x72, "reworra"}, {288, 0x01, "yler#"},  {307, 0x03, "yl"},
      {308, 0x73, "draoba#"}, {314, 0x30, "ylla#"}, {321, 0x20, "yrarbi"}, {342, 0x70, "tnemal#"},
      {349, 0x10, "defs"},  {354, 0x60, "nosio"},  {356, 0x04, "s"}};
  for (size_t i = 0; i < std::size(starts); ++i) {
    const RunStart& s = starts[i];
    EXPECT_EQ(suffix_rule_table[s.row].pattern, s.pattern) << "row " << s.row;
    // A run ends where the next one starts, and the last at the end of the table, so the runs
    // cover each row once.
    const size_t end = i + 1 < std::size(starts) ? starts[i + 1].row : suffix_rule_table.size();
    for (size_t row = s.row; row < end; ++row) {
      EXPECT_EQ(suffix_rule_table[row].code, s.code) << "row " << row;
    }
  }
  // Last rows of a few runs, to catch a pattern slipping across a run boundary.
  EXPECT_EQ(suffix_rule_table[18].pattern, "erihs");
  EXPECT_EQ(suffix_rule_table[96].pattern, "hall");
  EXPECT_EQ(suffix_rule_table[208].pattern, "aim");
  EXPECT_EQ(suffix_rule_table[255].pattern, "yltsoc");
  EXPECT_EQ(suffix_rule_table[306].pattern, "gni");
  EXPECT_EQ(suffix_rule_table[341].pattern, "tnet#");
}

TEST(SuffixRules, PatternsAreWellFormed) {
  int whole_word_patterns = 0;
  for (const SuffixRule& rule : suffix_rule_table) {
    const std::string_view p = rule.pattern;
    // An empty pattern must stop the test here, because p.back() below needs at least one
    // character.
    ASSERT_GE(p.size(), 1u);
    ASSERT_LE(p.size(), 10u) << p;
    for (size_t i = 0; i < p.size(); ++i) {
      const bool letter = p[i] >= 'a' && p[i] <= 'z';
      // In a reversed pattern the last place lies before the first letter, so a '#' there marks
      // the start of the word, as in "yllih#" for "hilly".
      const bool final_mark = p[i] == '#' && i + 1 == p.size();
      EXPECT_TRUE(letter || final_mark) << p;
    }
    if (p.back() == '#') ++whole_word_patterns;
    EXPECT_NE(rule.source_group(), rule.target_group()) << p;
    EXPECT_LT(rule.source_group(), 8) << p;
    EXPECT_LT(rule.target_group(), 8) << p;
  }
  EXPECT_EQ(whole_word_patterns, 23);
}

}  // namespace
}  // namespace quire
