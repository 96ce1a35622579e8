/*
 * Runs the stages that turn decoded history back into text, on a small document built here. A
 * test-side coder writes word codes and the plain text they stand for in parallel, so the expected
 * document comes from the same calls as the input. The case is laid out as in a real history: a
 * first stream holding the dictionary's sections, then a remapped second stream holding the coded
 * text. Since restoring undoes the remapping in place, a case serves for one run only. Further
 * tests damage the layout or the dictionary, and the last ones cover writing the dictionary file.
 */
#include "text/text_stages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "text/byte_remap.h"
#include "text/word_expander.h"
#include "platform/process.h"
#include "platform/special_files.h"
#include "tests/file_helpers.h"
#include "tests/status_assertions.h"

namespace quire {
namespace {

constexpr std::string_view kTitle = "[small test word list, quire]\r\n";  // skipped by the reader
// The reader skips a fixed number of bytes; a title of another length would cut into the first
// word or leave a piece of itself as a word.
static_assert(kTitle.size() == WordExpander::kSkippedBytes);

// Writes the coded text and, alongside, the text it must expand to.
class TextCoder {
 public:
  explicit TextCoder(const WordExpander& words) : words_(words) {}

  // Mode 64 puts '@' before the code and capitalises the first letter; mode 7 puts '\a' there and
  // makes the whole word upper case; mode 0 leaves it as it is in the dictionary.
  void word(std::string_view w, int mode = 0) {
    if (mode == 64) coded_ += '@';
    if (mode == 7) coded_ += '\a';
    code(number_of(w));
    std::string shown(w);
    for (size_t i = 0; i < shown.size(); ++i) {
      if ((mode == 7 || (mode == 64 && i == 0)) && shown[i] >= 'a' && shown[i] <= 'z') shown[i] -= 32;
    }
    plain_ += shown;
  }
  void text(std::string_view s) {
    for (char c : s) {
      const auto v = static_cast<uint8_t>(c);
      // These bytes have a meaning of their own in coded text, the escape byte 12 included, so
      // each needs an escape to stand for itself. The plain side gets the text without escapes.
      if (v >= 128 || v == 4 || v == 6 || v == 7 || v == 12 || v == 64) coded_ += '\f';  // escape
      coded_ += c;
    }
    plain_ += s;
  }
  // A code of three bytes with q = -49 reaches word numbers 1 to 80.
  void code(int number) {
    const int index = number - 1;
    ASSERT_GE(index, 0);
    ++code_lengths_[index < 5 ? 3 : index < 80 ? 1 : 2];
    // Indexes 5 to 79 become the single bytes 128 to 202. Indexes 0 to 4 would fall on 123 to 127,
    // which text() writes as plain characters, so they take the three-byte form.
    if (index >= 5 && index < 80) {
      coded_ += static_cast<char>(123 + index);
    } else if (index >= 80) {
      // Each first byte covers 80 words, and blocks with odd a are numbered backwards: index 170
      // has a = 1 and rest = 10, so it is written as 204 and the byte of rank 69, which is 192.
      const int a = (index - 80) / 80, rest = (index - 80) % 80;
      coded_ += static_cast<char>(203 + a);
      coded_ += static_cast<char>(byte_of_rank(a % 2 != 0 ? 79 - rest : rest));
    } else {
      coded_ += {static_cast<char>(233), static_cast<char>(218), static_cast<char>(byte_of_rank(79 - index))};
    }
  }
  // Word numbers start at 1. A missing word fails the test but still yields a valid number, so the
  // coding can go on.
  int number_of(std::string_view w) const {
    for (int n = 1; n <= words_.word_count(); ++n) {
      if (words_.word(n) == w) return n;
    }
    ADD_FAILURE() << "no word " << w;
    return 1;
  }
  // Ends a line of the expected text: plain_ is moved out and left empty for the next one. The
  // coded text runs on without a break.
  void cut() { plain_lines_.push_back(std::exchange(plain_, {})); }

  std::string coded_;
  std::string plain_;
  std::vector<std::string> plain_lines_;
  int code_lengths_[4] = {};  // codes written, by length in bytes

 private:
  static uint8_t byte_of_rank(int r) {
    // Ranks 0 to 4 use the same special bytes that text() has to escape; from rank 5 on the bytes
    // run from 128 upward.
    constexpr uint8_t low[] = {4, 6, 7, 12, 64};
    return r < 5 ? low[r] : static_cast<uint8_t>(123 + r);
  }
  const WordExpander& words_;
};

// A small document: seven main lines and one moved line that goes back in
// front of the "</revision>" line; codes of one, two and three bytes,
// capitals, upper case and an escaped "@".
struct SmallCase {
  Layout layout = fixed_layout();
  std::vector<uint8_t> history;
  std::vector<uint8_t> dictionary;
  std::string document;
  std::string second_stream;  // before the remapping
};

std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Builds both streams and the layout that describes them. extra_code goes behind the valid codes
// and counts as expander input, but adds nothing to the expected document.
SmallCase make_small_case(std::string_view extra_code = {}) {
  SmallCase c;
  std::string first(1, '\0');
  first += kTitle;
  first += "the of and\r\n";
  // The stream is now 1 + 31 + 12 = 44 bytes long, so the head section ends at 43, on the '\n',
  // and the word section starts at 42, on the '\r' before it.
  c.layout.head_section_end = static_cast<uint32_t>(first.size() - 1);
  c.layout.word_section_start = c.layout.head_section_end - 1;
  for (const char* w : {"quick", "fox", "jumps", "over", "lazy", "dog", "more", "page", "text",
                        "line", "end", "mail", "host", "sally", "cats"}) {
    first += std::string(w) + "\r\n";
  }
  // The two letters make each name different: k = 78 gives "fillerad" and k = 94 gives "fillerqd".
  // So many words are needed to get past index 79, where two-byte codes begin.
  for (int k = 0; k < 120; ++k) first += "filler" + std::string(1, static_cast<char>('a' + k % 26)) +
                                         std::string(1, static_cast<char>('a' + k / 26)) + "\r\n";
  c.layout.word_section_end = static_cast<uint32_t>(first.size() - 1);
  first += "tail words\r\n";
  c.layout.first_stream_length = static_cast<uint32_t>(first.size());
  c.history = bytes_of(first);
  EXPECT_TRUE(is_ok(rebuild_dictionary(c.layout, c.history.data(), c.dictionary)));

  WordExpander words;
  EXPECT_TRUE(is_ok(words.load_dictionary(c.dictionary)));
  // The coder looks words up in the dictionary just rebuilt, so its codes hold whatever order the
  // rebuilding gives the words.
  TextCoder t(words);
  t.text("<"), t.word("page"), t.text(">\n"), t.cut();
  t.text("<"), t.word("text"), t.text(">"), t.word("the", 64), t.text(" "), t.word("quick"),
      t.text(" "), t.word("fox"), t.text("\n"), t.cut();
  t.word("jumps"), t.text(" "), t.word("over"), t.text("\n"), t.cut();
  t.word("the"), t.text(" "), t.word("lazy", 7), t.text(" "), t.word("dog"), t.text("\n"), t.cut();
  t.word("and"), t.text(" "), t.word("more"), t.text(" "), t.word("mail"), t.text("@"),
      t.word("host"), t.text(" "), t.word("fillerad"), t.word("fillerqd"), t.text("\n"), t.cut();
  t.text("  </revision>\n"), t.cut();
  t.text("</"), t.word("page"), t.text(">"), t.cut();
  t.word("end"), t.text(" "), t.word("line"), t.text("</"), t.word("text"), t.text(">\n"), t.cut();
  t.coded_ += extra_code;

  const std::vector<std::string>& lines = t.plain_lines_;
  std::string main;
  for (size_t i = 0; i + 1 < lines.size(); ++i) main += lines[i];
  // The last of the eight pieces is the moved line. In the coded text it follows the seven main
  // lines; in the document it stands before piece 5, the "</revision>" line.
  for (size_t i = 0; i + 1 < lines.size(); ++i) c.document += (i == 5 ? lines.back() : "") + lines[i];
  c.layout.main_line_count = static_cast<uint32_t>(lines.size() - 1);
  // The last main line is "</page>", which has no line end, so its length of 7 has to be given.
  // The moved line starts right after it, at tail_start.
  c.layout.last_line_length = static_cast<uint32_t>(lines[lines.size() - 2].size());
  c.layout.tail_start = static_cast<uint32_t>(main.size());
  c.layout.output_length = static_cast<uint32_t>(c.document.size());

  // Guards the case itself: if the word list changed so that one code length dropped out, the
  // round trip would no longer test it.
  for (int length = 1; length <= 3; ++length) EXPECT_GT(t.code_lengths_[length], 0) << length;
  // The first 11 bytes and the last one are remapped too, but not expanded.
  c.second_stream = "{JX} unused" + t.coded_ + "S";
  std::string second = c.second_stream;
  for (char& ch : second) ch = static_cast<char>(remap_byte(static_cast<uint8_t>(ch)));
  c.layout.second_stream_length = static_cast<uint32_t>(second.size());
  // "{JX} unused" is 11 bytes long, and the expander starts right behind it.
  c.layout.expander_input_start = c.layout.first_stream_length + 11;
  c.layout.expander_input_length = static_cast<uint32_t>(t.coded_.size());
  c.history.insert(c.history.end(), second.begin(), second.end());
  return c;
}

struct StageRun {
  Status status;
  std::string output;
};

// Both buffers start with filler bytes other than zero, so a byte the stages leave unwritten shows
// up in the comparison. The case is not const because its history is changed in place.
StageRun run(SmallCase& c, size_t expansion_size = 4096) {
  std::vector<uint8_t> expansion(expansion_size, 0x55), output(4096, 0xAA);
  StageRun r;
  r.status = restore_text(c.layout, c.history.data(), c.dictionary, expansion, output);
  r.output.assign(output.begin(), output.begin() + c.layout.output_length);
  return r;
}

TEST(TextStages, RestoreTheSmallDocument) {
  SmallCase c = make_small_case();
  // The title's 31 bytes and the 12 of the first word line; the zero byte in front of the first
  // stream is not part of the dictionary.
  EXPECT_EQ(std::string(c.dictionary.begin(), c.dictionary.begin() + 43),
            std::string(kTitle) + "the of and\r\n");
  const StageRun r = run(c);
  ASSERT_TRUE(is_ok(r.status));
  EXPECT_EQ(r.output,
            "<page>\n<text>The quick fox\njumps over\nthe LAZY dog\n"
            "and more mail@host filleradfillerqd\nend line</text>\n  </revision>\n</page>");
  EXPECT_EQ(r.output, c.document);
  // The whole second stream was remapped back in place.
  const auto* second = c.history.data() + c.layout.first_stream_length;
  EXPECT_EQ(std::string(second, second + c.layout.second_stream_length), c.second_stream);
}

TEST(TextStages, CodeThatNamesNoWordFailsAsCorrupted) {
  // The small dictionary is made from fewer than 150 words, so this index lies far beyond its end.
  SmallCase c = make_small_case("\xec\xcb\x80");  // index 6485
  testing::internal::CaptureStdout();
  const StageRun r = run(c);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "only the driver prints";
  EXPECT_EQ(r.status.code(), StatusCode::kCorrupted);
  EXPECT_EQ(r.status.message(), "File is corrupted!");
}

TEST(TextStages, TextThatDoesNotFitOrFallsShortFails) {
  SmallCase c = make_small_case();
  // The document is longer than 40 bytes, so the expanded text cannot fit.
  StageRun r = run(c, 40);
  EXPECT_EQ(r.status.code(), StatusCode::kInvalid);
  EXPECT_NE(r.status.message().find("does not fit"), std::string::npos) << r.status.message();

  // The first run may already have undone the remapping in this history, so the second check needs
  // a new case. It asks for one byte more than the text has.
  c = make_small_case();
  c.layout.output_length += 1;
  r = run(c);
  EXPECT_EQ(r.status.code(), StatusCode::kInvalid);
  EXPECT_NE(r.status.message().find("fewer"), std::string::npos) << r.status.message();
}

TEST(TextStages, LayoutsOutsideTheHistoryAreRefused) {
  SmallCase c = make_small_case();
  std::vector<uint8_t> dictionary;
  Layout bad = c.layout;
  // The end is the position of a byte inside the first stream, so the stream's length is already
  // one too far.
  bad.word_section_end = bad.first_stream_length;
  EXPECT_EQ(rebuild_dictionary(bad, c.history.data(), dictionary).code(), StatusCode::kInvalid);
  bad = c.layout;
  bad.first_stream_length = (1u << 26) + 1;
  EXPECT_EQ(rebuild_dictionary(bad, c.history.data(), dictionary).code(), StatusCode::kInvalid);

  std::vector<uint8_t> expansion(64), output(64);
  // The unary plus turns each lambda into a plain function pointer; without it the list would hold
  // three different types. The input start moves one byte back into the first stream. One byte,
  // the "S", follows the expander's input, so a length 2 greater ends one byte past the second
  // stream.
  for (auto change : {+[](Layout& l) { l.second_stream_length = 1u << 26; },
                      +[](Layout& l) { l.expander_input_start = l.first_stream_length - 1; },
                      +[](Layout& l) { l.expander_input_length += 2; }}) {
    bad = c.layout;
    change(bad);
    const Status s = restore_text(bad, c.history.data(), c.dictionary, expansion, output);
    EXPECT_EQ(s.code(), StatusCode::kInvalid);
    EXPECT_FALSE(s.message().empty());
  }
}

TEST(TextStages, DictionaryOverTheWordLimitFails) {
  SmallCase c = make_small_case();
  std::string file(kTitle);
  // The bound is inclusive, which makes one word more than the limit. Counting from 100000 keeps
  // the words different and equally long.
  for (int k = 0; k <= WordExpander::kMaxWords; ++k) {
    file += 'w';
    file += std::to_string(100000 + k);
    file += ' ';
  }
  std::vector<uint8_t> expansion(64), output(64);
  const Status s = restore_text(c.layout, c.history.data(), bytes_of(file), expansion, output);
  EXPECT_EQ(s.code(), StatusCode::kInvalid);
  EXPECT_NE(s.message().find("44,880"), std::string::npos) << s.message();
}

TEST(TextStages, WriteDictionaryFile) {
  const std::string path = std::string(QUIRE_BINARY_DIR) + "/text_stages_test.dic";
  const std::vector<uint8_t> bytes = bytes_of("[head]\r\nword\r\n");
  {
    // The old content has 43 bytes and the new 14, so a write that did not cut the file would
    // leave a tail that the comparison finds.
    std::ofstream(path) << "a longer file that was there before the run";
  }
  ASSERT_TRUE(is_ok(write_dictionary_file(path.c_str(), bytes)));
  EXPECT_EQ(read_bytes(path), bytes);
  std::remove(path.c_str());
  // The directory in this path does not exist, so the file cannot be created.
  const Status missing = write_dictionary_file((path + ".missing/x.dic").c_str(), bytes);
  EXPECT_EQ(missing.code(), StatusCode::kIoError);
  EXPECT_FALSE(missing.message().empty());
}

// Whatever stands under the working file's name in a shared directory, the
// write touches no other file and says why it was refused.
TEST(TextStages, WriteDictionaryFileRefusesAnythingButItsOwnRegularFile) {
  namespace fs = std::filesystem;
  // The process number keeps test processes running side by side out of each other's directory;
  // what an earlier process with the same number left is removed first.
  const fs::path dir = fs::path(QUIRE_BINARY_DIR) / ("dictionary_file_" + std::to_string(platform::process_id()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path victim = dir / "victim", name = dir / "temp.dic";
  const std::vector<uint8_t> bytes = bytes_of("[head]\r\n");
  // Each plant says why where this system cannot plant it.
  const struct {
    const char* planted;
    // Returns false, with the reason in why, where the plant is not possible; the case is then
    // passed over instead of failing.
    bool (*plant)(const fs::path& victim, const fs::path& name, std::string& why);
  } cases[] = {
      {"symlink",
       [](const fs::path& v, const fs::path& n, std::string& why) { return platform::make_symlink(v.string(), n.string(), why); }},
      {"dangling symlink",
       [](const fs::path& v, const fs::path& n, std::string& why) {
         return platform::make_symlink(v.string() + ".none", n.string(), why);
       }},
      {"hard link", [](const fs::path& v, const fs::path& n, std::string&) { fs::create_hard_link(v, n); return true; }},
      {"directory", [](const fs::path&, const fs::path& n, std::string&) { return fs::create_directory(n); }},
      {"fifo", [](const fs::path&, const fs::path& n, std::string& why) { return platform::make_fifo(n.string(), why); }},
  };
  std::string not_planted;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.planted);
    // Written anew for each case, so every check starts from the same content.
    std::ofstream(victim) << "keep me";
    if (std::string why; !c.plant(victim, name, why)) {
      not_planted += std::string(c.planted) + " (" + why + ") ";
      continue;
    }
    const Status refused = write_dictionary_file(name.string().c_str(), bytes);
    EXPECT_EQ(refused.code(), StatusCode::kIoError);
    EXPECT_FALSE(refused.message().empty());
    EXPECT_EQ(slurp(victim), "keep me");
    // Creating a file through the dangling link would make its target appear under this name.
    EXPECT_FALSE(fs::exists(victim.string() + ".none"));
    // Removes the link itself and not what it points to, so the victim stays and the name is free
    // for the next plant.
    fs::remove(name);
  }
  fs::remove_all(dir);
  // Skipping leaves the test function, so it comes after the clean-up and after all the cases that
  // could be planted.
  if (!not_planted.empty()) GTEST_SKIP() << "cannot plant here: " << not_planted << "; the other cases were checked";
}

}  // namespace
}  // namespace quire
