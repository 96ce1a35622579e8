// The demo generator: its codes and coded text expand back through the real
// word expander, and its cases restore through the real text stages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "format/layout.h"
#include "text/text_stages.h"
#include "text/word_expander.h"
#include "tools/demo/demo_case.h"
#include "tools/demo/demo_word_coder.h"
#include "tests/status_assertions.h"

namespace quire {
namespace {

// A dictionary file image: the skipped label, then one word per CR LF line.
std::vector<uint8_t> dictionary_file(const std::vector<std::string>& words) {
  std::string file(WordExpander::kSkippedBytes, '#');
  for (const std::string& w : words) file += w + "\r\n";
  return {file.begin(), file.end()};
}

std::string expand(WordExpander& expander, const std::vector<uint8_t>& coded) {
  expander.set_input(coded);
  std::string out;
  for (int b = expander.next_output_byte(); b >= 0; b = expander.next_output_byte()) out += static_cast<char>(b);
  EXPECT_FALSE(expander.corrupt());
  return out;
}

TEST(DemoWordCode, EveryWordNumberExpandsToItsWord) {
  std::vector<std::string> words;
  for (int n = 1; n <= WordExpander::kMaxWords; ++n) words.push_back(std::to_string(n).insert(0, 1, 'w'));
  WordExpander expander;
  ASSERT_TRUE(is_ok(expander.load_dictionary(dictionary_file(words))));
  ASSERT_EQ(expander.word_count(), WordExpander::kMaxWords);  // no probe failures among these

  std::vector<uint8_t> coded;
  std::string expected;
  for (int32_t n = 1; n <= expander.word_count(); ++n) {
    const WordCode code = word_code(n);
    const int length = n <= 5 || n > 4320 ? 3 : n <= 80 ? 1 : 2;
    ASSERT_EQ(code.length, length) << n;
    coded.insert(coded.end(), code.bytes.begin(), code.bytes.begin() + code.length);
    coded.push_back(' ');
    expected += std::string(expander.word(n)) + " ";
  }
  EXPECT_EQ(expand(expander, coded), expected);
}

class DemoWordCoderTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::vector<std::string> words = {"the",  "cd", "nato", "mc",   "donald", "caf\xC3\xA9", "s",
                                            "hello", "world", "phone", "ab",  "of",     "text",       "x"};
    ASSERT_TRUE(is_ok(expander_.load_dictionary(dictionary_file(words))));
    for (int32_t n = 1; n <= expander_.word_count(); ++n) codes_.emplace(std::string(expander_.word(n)), word_code(n));
  }

  // Codes text in pieces, as the generator codes lines one by one.
  std::vector<uint8_t> code(const std::vector<std::string>& pieces, CodingCounts* counts = nullptr) {
    WordCoder coder(codes_);
    std::vector<uint8_t> out;
    for (const std::string& p : pieces) coder.encode(p, out);
    if (counts != nullptr) *counts = coder.counts();
    return out;
  }

  WordExpander expander_;
  WordCoder::CodeTable codes_;
};

TEST_F(DemoWordCoderTest, TextExpandsBackUnchanged) {
  const std::string cases[] = {
      "The CDs of NATO's McDonald, the CD.",
      "HELLOworld HELLO world Hello WORLD hello",
      "iPhone ABCDEF AbCdEf the-THE-The",
      "caf\xC3\xA9 Caf\xC3\xA9 CAF\xC3\xA9 Z\xC3\xBCrich Z\xC3\x9CRICH",
      "mail x@text.org, bytes \x04\x06\x07\x0c and \x7f\x01 end",
      "  two  spaces\t tab \n<text xml:space=\"preserve\">[[Category:Text]]</text>\n",
      "unknown Unknown UNKNOWN uNKNOWN s S x X",
      "6 7 4 12 64 @ @@ \xE2\x80\x93 \xC2\xB0" "C km\xC2\xB2",
      "",
  };
  for (const std::string& text : cases) EXPECT_EQ(expand(expander_, code({text})), text) << text;
}

TEST_F(DemoWordCoderTest, CapitalsEndBetweenPiecesAndBeforeLowerCase) {
  // A piece ending in a word in capitals leaves the mode on; the next piece
  // must still come out in lower case.
  const std::vector<std::string> pieces = {"the NATO", "world", "HELLO", "s and X", "CD's"};
  std::string joined;
  for (const std::string& p : pieces) joined += p;
  CodingCounts counts;
  EXPECT_EQ(expand(expander_, code(pieces, &counts)), joined);
  EXPECT_GT(counts.drop_space, 0u);     // 6 ends the capitals before "world" and "s"
  EXPECT_GT(counts.caps_continue, 0u);  // 4 after "CD" before the apostrophe
}

TEST_F(DemoWordCoderTest, CountsTellCodesFromControls) {
  CodingCounts counts;
  const std::vector<uint8_t> coded = code({"The world, HELLO x@y \xC3\xA9"}, &counts);
  EXPECT_EQ(counts.codes[1] + counts.codes[2] + counts.codes[3], 4u);  // the world hello x
  EXPECT_EQ(counts.capital_next, 1u);
  EXPECT_EQ(counts.caps_on, 1u);
  EXPECT_EQ(counts.escapes, 3u);  // @ and the two bytes of the accented letter
  EXPECT_EQ(counts.literal_bytes, 6u);  // four spaces, the comma and "y"
  EXPECT_EQ(expand(expander_, coded), "The world, HELLO x@y \xC3\xA9");
}

// A small layout keeps the test fast; the fixed one runs in the long test.
constexpr uint32_t kSmallDocument = 1500000;

class DemoCaseTest : public testing::TestWithParam<uint64_t> {};

TEST_P(DemoCaseTest, StreamsRestoreTheDocumentThroughTheTextStages) {
  const Layout layout = demo_layout(kSmallDocument);
  DemoCase demo;
  ASSERT_TRUE(is_ok(make_demo_case(layout, GetParam(), demo)));
  ASSERT_EQ(demo.document.size(), layout.output_length);
  ASSERT_EQ(demo.first.size(), layout.first_stream_length);
  ASSERT_EQ(demo.second.size(), layout.second_stream_length);
  EXPECT_TRUE(is_ok(verify_demo_case(layout, demo)));

  const DemoReport& r = demo.report;
  EXPECT_LE(r.dictionary_words, WordExpander::kMaxWords);
  EXPECT_LE(r.largest_limited_group, r.limited_group_room);
  EXPECT_GT(r.single_line_runs, 0u);
  EXPECT_GT(r.moved_runs, r.single_line_runs);  // runs of several lines too
  for (int length = 1; length <= 3; ++length) EXPECT_GT(r.counts.codes[length], 0u) << length;
  EXPECT_GT(r.counts.capital_next, 0u);
  EXPECT_GT(r.counts.caps_on, 0u);
  EXPECT_GT(r.counts.caps_continue, 0u);
  EXPECT_GT(r.counts.drop_space, 0u);
  EXPECT_GT(r.counts.escapes, 0u);
  EXPECT_EQ(r.coded_bytes + r.padding_bytes, layout.expander_input_length);

  // The document's shape: an article dump with wiki markup and UTF-8, cut
  // off after its fixed-length last line.
  const std::string& d = demo.document;
  for (const char* piece : {"<page>", "<title>", "<timestamp>", "<contributor>", "<comment>",
                            "<text xml:space=\"preserve\">", "</text>\n    </revision>\n", "[[", "]]", "{{", "}}",
                            "\n== ", "\n* ", "{| class=&quot;wikitable&quot;", "&lt;ref&gt;", "@", "\xC3"}) {
    EXPECT_NE(d.find(piece), std::string::npos) << piece;
  }
  // Every line but the last ends with LF, and so does every moved line.
  EXPECT_EQ(static_cast<uint64_t>(std::count(d.begin(), d.end(), '\n')),
            uint64_t{layout.main_line_count} - 1 + r.moved_lines);
  EXPECT_EQ(d.substr(d.size() - layout.last_line_length).find('\n'), std::string::npos);

  // The dictionary material: the skipped label, CR LF lines throughout.
  const std::vector<uint8_t>& s = demo.first;
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(std::string(s.begin() + 1, s.begin() + 1 + WordExpander::kSkippedBytes).back(), '\n');
  EXPECT_EQ(s[layout.head_section_end - 1], '\r');
  EXPECT_EQ(s[layout.head_section_end], '\n');
  EXPECT_EQ(s.back(), '\n');
}

INSTANTIATE_TEST_SUITE_P(Seeds, DemoCaseTest, testing::Values(1u, 20260101u));

TEST(DemoCase, SameSeedSameCaseOtherSeedOtherCase) {
  const Layout layout = demo_layout(kSmallDocument);
  DemoCase a, b, c;
  ASSERT_TRUE(is_ok(make_demo_case(layout, 5, a)));
  ASSERT_TRUE(is_ok(make_demo_case(layout, 5, b)));
  ASSERT_TRUE(is_ok(make_demo_case(layout, 6, c)));
  EXPECT_EQ(a.document, b.document);
  EXPECT_EQ(a.first, b.first);
  EXPECT_EQ(a.second, b.second);
  EXPECT_NE(a.document, c.document);
  EXPECT_NE(a.first, c.first);
}

// make-demo's smallest size works for every seed, and so do sizes above it
// at which these seeds' last pages once found no room.
TEST(DemoCase, TheSmallestDocumentIsMadeForEverySeed) {
  const std::pair<uint32_t, uint64_t> cases[] = {{kSmallestDemoDocument, 1}, {kSmallestDemoDocument, 2},
                                                 {kSmallestDemoDocument, 7}, {kSmallestDemoDocument, 89},
                                                 {97814, 1},                 {100000, 91},
                                                 {118906, 49005}};
  for (const auto& [size, seed] : cases) {
    DemoCase demo;
    const Status status = make_demo_case(demo_layout(size), seed, demo);
    EXPECT_TRUE(status.ok()) << "size " << size << ", seed " << seed << ": " << status.message();
  }
}

TEST(DemoCase, ImpossibleLayoutsFailWithAReason) {
  Layout too_many_lines = demo_layout(kSmallDocument);
  too_many_lines.main_line_count = too_many_lines.tail_start / 3;  // three bytes a line
  Layout outside = demo_layout(kSmallDocument);
  outside.expander_input_length = outside.second_stream_length;  // runs past the stream
  for (const Layout& layout : {too_many_lines, outside}) {
    DemoCase demo;
    const Status status = make_demo_case(layout, 1, demo);
    EXPECT_FALSE(status.ok());
    EXPECT_FALSE(status.message().empty());
  }
}

}  // namespace
}  // namespace quire
