#include "dictionary/dictionary_builder.h"
#include "tests/status_assertions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quire {
namespace {

// A first stream in the shape of the real one: byte 0, a head ending in CR LF,
// the word lines (the word section starts on the head's CR LF), a tail.
struct FirstStream {
  std::vector<uint8_t> bytes;
  DictionarySections sections;
};

FirstStream make_first_stream(const std::string& head, const std::vector<std::string>& words,
                              const std::string& tail) {
  std::string s(1, '\0');
  s += head;
  const auto head_end = static_cast<uint32_t>(head.size());
  for (const std::string& w : words) s += w + "\r\n";
  const auto word_end = static_cast<uint32_t>(s.size() - 1);
  s += tail;
  return {std::vector<uint8_t>(s.begin(), s.end()),
          {head_end, head_end - 1, word_end, static_cast<uint32_t>(s.size())}};
}

std::string as_text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The words of group g in list order, spelled backwards as stored.
std::vector<std::string> group_words(const DictionaryBuilder& b, int g) {
  std::vector<std::string> words;
  for (int32_t start : b.word_group(g)) words.emplace_back(b.reversed_word(start));
  return words;
}

DictionaryBuilder sorted_builder(const FirstStream& fs) {
  DictionaryBuilder b(fs.sections);
  b.reverse_copy(fs.bytes.data());
  b.split();
  b.sort_words();
  return b;
}

TEST(DictionaryBuilder, SplitRecordsAStartAfterEachCrAndZeroesControlBytes) {
  const FirstStream fs = make_first_stream("hd\r\n", {"ab", "c"}, "");
  DictionaryBuilder b(fs.sections);
  b.reverse_copy(fs.bytes.data());
  // Section "\r\nab\r\nc\r\n" backwards.
  EXPECT_EQ(std::string(b.work_copy().begin(), b.work_copy().begin() + 9), "\n\rc\n\rba\n\r");
  b.split();
  EXPECT_EQ(b.word_starts(), (std::vector<int32_t>{2, 5}));
  EXPECT_EQ(b.reversed_word(2), "c");
  EXPECT_EQ(b.reversed_word(5), "ba");
  EXPECT_EQ(b.work_copy()[8], 13) << "the last byte is never zeroed";
  EXPECT_EQ(b.work_copy()[7], 0);
  EXPECT_EQ(b.work_copy().size(), 9u + DictionaryBuilder::kWindowBytes - 1);
}

TEST(DictionaryBuilder, CrBeforeTheLastByteStartsAWordThere) {
  // Head ends in 5, CR: the reversed section ends CR, 5, and 5 stays a one-byte word.
  const FirstStream fs = make_first_stream("xx\x05\r", {"ab"}, "t");
  DictionaryBuilder b(fs.sections);
  b.reverse_copy(fs.bytes.data());
  b.split();
  EXPECT_EQ(b.word_starts(), (std::vector<int32_t>{2, 5}));
  EXPECT_EQ(b.reversed_word(5), "\x05");
}

TEST(DictionaryBuilder, FirstSortOrdersReversedSpellingsPrefixFirst) {
  const FirstStream fs = make_first_stream("h\r\n", {"ba", "a", "ca", "ab", "b"}, "");
  const DictionaryBuilder b = sorted_builder(fs);
  EXPECT_EQ(group_words(b, 0), (std::vector<std::string>{"a", "ab", "ac", "b", "ba"}));
}

TEST(DictionaryBuilder, EqualWordsAreOrderedByTheBytesThatFollowThem) {
  // Backwards the section reads "tab 0 0 y 0 0 tab 0 0 x": the second "tab"
  // is followed by "x" and sorts first although it lies later.
  const FirstStream fs = make_first_stream("h\r\n", {"x", "bat", "y", "bat"}, "");
  const DictionaryBuilder b = sorted_builder(fs);
  const std::vector<int32_t>& g = b.word_group(0);
  ASSERT_EQ(group_words(b, 0), (std::vector<std::string>{"tab", "tab", "x", "y"}));
  EXPECT_GT(g[0], g[1]);
}

TEST(DictionaryBuilder, EqualWindowsKeepIncreasingOffsets) {
  // A periodic section longer than the window: every window away from the
  // ends is equal to the others, so only the sort's stability orders them.
  const FirstStream fs = make_first_stream("h\r\n", std::vector<std::string>(8000, "ab"), "");
  const DictionaryBuilder b = sorted_builder(fs);
  const std::vector<int32_t>& g = b.word_group(0);
  ASSERT_EQ(g.size(), 8000u);
  // Starts whose window ends inside the periodic part come first, in offset order.
  size_t equal = 0;
  while (equal < g.size() && g[equal] + DictionaryBuilder::kWindowBytes + 4 < fs.sections.word_end)
    ++equal;
  ASSERT_GT(equal, 4000u);
  for (size_t i = 1; i < equal; ++i) ASSERT_LT(g[i - 1], g[i]) << i;
}

TEST(DictionaryBuilder, CandidateIsTheWordFollowedByAnEndMark) {
  const FirstStream fs = make_first_stream("h\r\n", {"sally", "sallyq", "x#sally", "ly"}, "");
  const DictionaryBuilder b = sorted_builder(fs);
  auto start_of = [&](std::string_view reversed) {
    for (int32_t s : b.word_group(0)) {
      if (b.reversed_word(s) == reversed) return s;
    }
    ADD_FAILURE() << "no word " << reversed;
    return int32_t{0};
  };
  struct Case {
    std::string_view reversed, pattern;
    bool matches;
  };
  const Case cases[] = {
      {"yllas", "yllas#", true},   {"yllas", "yllas", true},    {"yllas", "yl", true},
      {"qyllas", "yllas#", false}, {"yl", "yllas#", false},     {"yl", "yl#", true},
      {"yl", "yl##", false},       {"yllas#x", "yllas#", true},  // a '#' inside a word is just a byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(b.candidate_matches(start_of(c.reversed), c.pattern), c.matches)
        << c.reversed << " vs " << c.pattern;
  }
}

TEST(DictionaryBuilder, RuleMovesMatchesToTheEndOfTheTargetInOrder) {
  const FirstStream fs = make_first_stream("h\r\n", {"ax", "bx", "cy", "dx", "ey"}, "");
  DictionaryBuilder b = sorted_builder(fs);
  b.apply_rule("x", 0, 3);
  EXPECT_EQ(group_words(b, 0), (std::vector<std::string>{"yc", "ye"}));
  EXPECT_EQ(group_words(b, 3), (std::vector<std::string>{"xa", "xb", "xd"}));
  b.apply_rule("yc", 0, 3);
  EXPECT_EQ(group_words(b, 3), (std::vector<std::string>{"xa", "xb", "xd", "yc"}));
  b.apply_rule("xb#", 3, 0);
  EXPECT_EQ(group_words(b, 0), (std::vector<std::string>{"ye", "xb"}));
}

TEST(DictionaryBuilder, SuffixRulesSpreadWordsOverTheGroups) {
  // sally: whole-word rule to group 7. cats, dogs: last rule ("s") to group 4.
  // ally, daily: to group 3 by "yl", then back to the end of group 0 by their
  // own rules, in rule order. The rest match no rule and stay in group 0.
  const FirstStream fs = make_first_stream(
      "h\r\n", {"ally", "sally", "cats", "dogs", "zebra", "bat", "zzy", "a", "daily"}, "");
  DictionaryBuilder b = sorted_builder(fs);
  b.apply_suffix_rules();
  EXPECT_EQ(group_words(b, 0),
            (std::vector<std::string>{"a", "arbez", "tab", "yzz", "ylla", "yliad"}));
  EXPECT_EQ(group_words(b, 4), (std::vector<std::string>{"sgod", "stac"}));
  EXPECT_EQ(group_words(b, 7), (std::vector<std::string>{"yllas"}));
  for (int g : {1, 2, 3, 5, 6}) EXPECT_TRUE(b.word_group(g).empty()) << g;
}

TEST(DictionaryBuilder, BlocksAndTheSecondSort) {
  const FirstStream fs = make_first_stream("h\r\n", {"zebra", "bat", "x", "bat", "a"}, "");
  DictionaryBuilder b = sorted_builder(fs);
  const GroupBlock block = b.group_block(0);  // last entry first: forward spellings, sorted backwards
  EXPECT_EQ(as_text(block.bytes), "x\r\nbat\r\nbat\r\nzebra\r\na\r\n");
  EXPECT_EQ(block.line_starts, (std::vector<uint32_t>{0, 3, 8, 13, 20}));
  EXPECT_EQ(as_text(DictionaryBuilder::resort_block(block)), "a\r\nbat\r\nbat\r\nx\r\nzebra\r\n");
  EXPECT_TRUE(DictionaryBuilder::resort_block(GroupBlock{}).empty());
}

TEST(DictionaryBuilder, FileHoldsTheFivePiecesInOrder) {
  const FirstStream fs = make_first_stream(
      "[head line]\r\n", {"ally", "sally", "cats", "dogs", "zebra", "bat", "zzy", "bat", "a", "daily"},
      "TAIL\r\n");
  DictionaryBuilder b(fs.sections);
  const std::string file = as_text(b.build(fs.bytes.data()));
  EXPECT_EQ(file,
            "[head line]\r\n"                                   // piece 1
            "sally\r\n"                                         // piece 2: groups 7, 6, 5
            "TAIL\r\n"                                          // piece 3
            "a\r\nally\r\nbat\r\nbat\r\ndaily\r\nzebra\r\nzzy\r\n"  // piece 4: group 0 re-sorted
            "cats\r\ndogs\r\n");                                // piece 5: groups 4, 3, 2, 1
}

TEST(DictionarySections, CheckRejectsSectionsOutsideTheStream) {
  EXPECT_TRUE(is_ok(DictionarySections{3, 2, 9, 12}.check()));
  EXPECT_TRUE(is_ok(DictionarySections{0, 0, 0, 1}.check()));
  const DictionarySections bad[] = {{3, 5, 4, 12}, {3, 2, 12, 12}, {12, 2, 9, 12}, {0, 0, 0, 0}};
  for (const DictionarySections& s : bad) {
    const Status status = s.check();
    EXPECT_EQ(status.code(), StatusCode::kInvalid);
    EXPECT_FALSE(status.message().empty());
  }
  const DictionarySections fixed = DictionarySections::from_layout(fixed_layout());
  EXPECT_EQ(fixed.head_end, 33765u);
  EXPECT_EQ(fixed.word_start, 33764u);
  EXPECT_EQ(fixed.word_end, 387812u);
  EXPECT_EQ(fixed.stream_length, 465212u);
}

}  // namespace
}  // namespace quire
