#include "text/article_restorer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quire {
namespace {

const std::string kEnd = "</mediawiki>";  // the last line: no newline after it

struct Restored {
  bool ok = false;
  std::string text;
  std::string why;
};

// Restores main + moved, with the moved lines right after the main part.
Restored restore(const std::vector<std::string>& main_lines, const std::string& moved,
                 size_t output_size = 4096) {
  std::string expanded;
  for (const std::string& line : main_lines) expanded += line;
  Layout layout = fixed_layout();
  layout.main_line_count = static_cast<uint32_t>(main_lines.size());
  layout.tail_start = static_cast<uint32_t>(expanded.size());
  layout.last_line_length = static_cast<uint32_t>(main_lines.back().size());
  expanded += moved;
  const std::vector<uint8_t> in(expanded.begin(), expanded.end());
  std::vector<uint8_t> out(output_size, 0xAA);  // stale contents, as in the reused storage
  Restored r;
  size_t length = 0;
  ArticleRestorer restorer(layout);
  const Status status = restorer.restore(in, out, length);
  r.ok = status.ok();
  r.why = status.message();
  r.text.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length));
  return r;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& line : lines) s += line;
  return s;
}

TEST(ArticleRestorer, InsertsOnlyWhenTheTextBeganAtLeastFourLinesBefore) {
  const std::string moved = "d\n</text>\n";
  // "<text" on line 2; "</revision>" on line 5 (3 lines on): nothing moves.
  const std::vector<std::string> near = {"<page>\n", "<text>a\n", "b\n", "c\n", "</revision>\n", kEnd};
  Restored r = restore(near, moved);
  ASSERT_TRUE(r.ok) << r.why;
  EXPECT_EQ(r.text, joined(near));
  // One more line: 4 lines on, the moved run goes in front of "</revision>".
  const std::vector<std::string> far = {"<page>\n", "<text>a\n", "b\n", "c\n", "c2\n",
                                        "      </revision>\n", kEnd};
  r = restore(far, moved);
  ASSERT_TRUE(r.ok) << r.why;
  EXPECT_EQ(r.text, "<page>\n<text>a\nb\nc\nc2\nd\n</text>\n      </revision>\n" + kEnd);
}

TEST(ArticleRestorer, RunsOfMovedLinesGoBackInOrder) {
  const std::vector<std::string> main = {
      "<text>one\n", "1\n", "2\n", "3\n", "</revision>\n",        // insertion 1
      "<text>two\n", "1\n", "2\n", "3\n", "4\n", "</revision>\n",  // insertion 2
      kEnd};
  const Restored r = restore(main, "a</text>b\nc\n</text>\nz</text>\nunused\n");
  ASSERT_TRUE(r.ok) << r.why;
  EXPECT_EQ(r.text,
            "<text>one\n1\n2\n3\na</text>b\nc\n</text>\n</revision>\n"
            "<text>two\n1\n2\n3\n4\nz</text>\n</revision>\n" + kEnd);
}

TEST(ArticleRestorer, OpenAndCloseMarksInOneLine) {
  // Both marks in one line leave the text closed, whichever comes first; a
  // closing line alone also ends it.
  const std::string moved = "x</text>\n";
  for (const std::string marks : {"<text>a</text>\n", "</text><text>\n"}) {
    const std::vector<std::string> main = {marks, "1\n", "2\n", "3\n", "4\n", "</revision>\n", kEnd};
    const Restored r = restore(main, moved);
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_EQ(r.text, joined(main)) << marks;
  }
  const std::vector<std::string> reopened = {"<text>a</text>\n", "<text>\n", "1\n", "2\n", "3\n",
                                             "</revision>\n", kEnd};
  const Restored r = restore(reopened, moved);
  ASSERT_TRUE(r.ok) << r.why;
  EXPECT_EQ(r.text, "<text>a</text>\n<text>\n1\n2\n3\nx</text>\n</revision>\n" + kEnd);
}

TEST(ArticleRestorer, TheFixedLastLineIsTestedAndItsSearchesReadIntoTheMovedLines) {
  // A 32-byte last line with "</revision>" at bytes 20 to 30 and "<" at 31.
  const std::string last = "                    </revision><";
  ASSERT_EQ(last.size(), 32u);
  const std::vector<std::string> main = {"<text>\n", "1\n", "2\n", "3\n", last};
  Restored r = restore(main, "/xe</text>\n");
  ASSERT_TRUE(r.ok) << r.why;
  EXPECT_EQ(r.text, "<text>\n1\n2\n3\n/xe</text>\n" + last);
  // "</te" starting at its last byte closes the text: no insertion.
  r = restore(main, "/te</text>\n");
  ASSERT_TRUE(r.ok) << r.why;
  EXPECT_EQ(r.text, joined(main));
}

TEST(ArticleRestorer, MarksAreNotSoughtOutsideTheText) {
  // A short first line tests bytes before the text and the last line's
  // searches run past the text's end: neither matches nor reads outside.
  const std::vector<std::string> main = {"ab\n", "<te"};
  const Restored r = restore(main, "");
  ASSERT_TRUE(r.ok) << r.why;
  EXPECT_EQ(r.text, "ab\n<te");
  const std::vector<std::string> empty_last = {"x\n", ""};
  EXPECT_EQ(restore(empty_last, "").text, "x\n");
}

TEST(ArticleRestorer, TextThatBreaksTheLayoutIsRefused) {
  struct Case {
    const char* what;
    std::vector<std::string> main;
    std::string moved;
    size_t output_size;
  };
  const std::vector<std::string> wants_insertion = {"<text>\n", "1\n", "2\n", "3\n", "</revision>\n", kEnd};
  const Case cases[] = {
      {"moved lines without a closing line", wants_insertion, "a\nb\n", 4096},
      {"no moved lines at all", wants_insertion, "", 4096},
      {"moved line without its line end", wants_insertion, "a\n</text>", 4096},
      {"output too small", wants_insertion, "a</text>\n", 30},
      {"output too small without insertions", {"abc\n", kEnd}, "", 10},
  };
  for (const Case& c : cases) {
    const Restored r = restore(c.main, c.moved, c.output_size);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_FALSE(r.why.empty()) << c.what;
  }

  // Lines of the main part that run past the text.
  Layout layout = fixed_layout();
  layout.main_line_count = 3;
  layout.tail_start = 0;
  layout.last_line_length = 4;
  std::vector<uint8_t> out(64);
  size_t length = 0;
  const std::string no_lf = "a\nbc";
  const Status cut = ArticleRestorer(layout).restore(
      {reinterpret_cast<const uint8_t*>(no_lf.data()), no_lf.size()}, out, length);
  EXPECT_EQ(cut.code(), StatusCode::kInvalid);
  EXPECT_NE(cut.message().find("line 2"), std::string::npos) << cut.message();
  const std::string short_last = "a\nb\ncde";
  const Status short_status = ArticleRestorer(layout).restore(
      {reinterpret_cast<const uint8_t*>(short_last.data()), short_last.size()}, out, length);
  EXPECT_NE(short_status.message().find("last line"), std::string::npos) << short_status.message();
}

}  // namespace
}  // namespace quire
