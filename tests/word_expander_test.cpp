#include "text/word_expander.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "dictionary/dictionary_builder.h"
#include "text/byte_remap.h"
#include "tests/status_assertions.h"

namespace quire {
namespace {

const std::string kSkipped(31, '#');  // the file's leading bytes that hold no words

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// The word numbered k in the fixture dictionaries: "w" and four base-23
// digits "a" to "w". With the hash's factor 23 the words of one length get
// distinct hashes, so none is lost to full probes.
std::string fixture_word(int k) {
  std::string word = "w";
  for (int d = 23 * 23 * 23; d > 0; d /= 23) word += static_cast<char>('a' + k / d % 23);
  return word;
}

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

std::string capitalised(std::string s) {
  s[0] = static_cast<char>(s[0] - 32);
  return s;
}

// Runs the expander over `input` and collects its output.
std::string expand(WordExpander& x, const std::vector<uint8_t>& input) {
  x.set_input(input);
  std::string out;
  for (int b = x.next_output_byte(); b >= 0; b = x.next_output_byte()) out += static_cast<char>(b);
  EXPECT_EQ(x.next_output_byte(), -1);
  return out;
}

class WordExpanderTest : public ::testing::Test {
 protected:
  static constexpr int kWords = 5000;

  static void SetUpTestSuite() {
    expander_ = new WordExpander();
    std::string file = kSkipped;
    for (int k = 1; k <= kWords; ++k) file += fixture_word(k) + "\r\n";
    ASSERT_TRUE(is_ok(expander_->load_dictionary(bytes_of(file))));
  }
  static void TearDownTestSuite() {
    delete expander_;
    expander_ = nullptr;
  }

  static std::string run(const std::vector<uint8_t>& input) { return expand(*expander_, input); }

  static WordExpander* expander_;
};

WordExpander* WordExpanderTest::expander_ = nullptr;

TEST_F(WordExpanderTest, FixtureWordsAreNumberedInFileOrder) {
  ASSERT_EQ(expander_->word_count(), kWords);
  for (int k = 1; k <= kWords; ++k) ASSERT_EQ(expander_->word(k), fixture_word(k)) << k;
}

TEST_F(WordExpanderTest, CodesOfOneTwoAndThreeBytes) {
  struct Case {
    std::vector<uint8_t> input;
    int word;  // the word number the code names
  };
  const Case cases[] = {
      {{128}, 6},                  // rank 5
      {{202}, 80},                 // rank 79, the last one-byte code
      {{203, 128}, 86},            // a = 0: 80 + 5
      {{204, 128}, 235},           // a = 1 (odd): 80 + 80 + 79 - 5
      {{203, 4}, 81},              // a control byte as second byte has its own rank (0)
      {{203, 64}, 85},             // rank 4
      {{203, 'q'}, 81},            // an ordinary byte counts as rank 0 and is consumed
      {{203}, 81},                 // so does the end of the input
      {{235, 203, 128}, 3926},     // q = 0
      {{235, 204, 128}, 4075},     // q = 1 (odd): 3920 + 80 + 79 - 5
      {{234, 234, 128}, 3915},     // q = -1 (odd): 3919 - 5
      {{234, 234, 202}, 3841},     // q = -1, rank 79
      {{234, 203, 'x'}, 1361},     // q = -32 (even): 3920 - 2560 + 0
      {{235, 203}, 3921},          // third byte missing: rank 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.input), fixture_word(c.word)) << "word " << c.word;
  }
}

TEST_F(WordExpanderTest, ControlBytesAndSpaces) {
  const std::string w6 = fixture_word(6), w7 = fixture_word(7);
  struct Case {
    std::vector<uint8_t> input;
    std::string output;
  };
  const Case cases[] = {
      {{'a', ' ', 'b'}, "a b"},
      {{'a', ' ', ' ', 'b', ' '}, "a  b "},            // a held-back space leaves at the end too
      {{12, 64}, "@"},                                 // escape: the next byte stands for itself
      {{12, 200, 'x'}, "\xc8x"},
      {{12, 7, 'a'}, "\aa"},
      {{64, 12, 'a'}, "a"},                            // escape clears a pending capital
      {{12}, ""},                                      // escape at the end emits nothing
      {{'a', ' ', 12}, "a "},
      {{64, 'a', 'b'}, "Ab"},
      {{64, 128, ' ', 128}, capitalised(w6) + " " + w6},
      {{64, '1', 'a'}, "1a"},                          // a non-letter uses up the capital
      {{64, 64, 'a'}, "A"},
      {{7, 'a', 'b', ' ', 'c'}, "AB c"},
      {{7, 'a', '1', 'b'}, "A1b"},                     // any non-lower-case byte ends the mode
      {{7, 128, 129}, upper(w6) + upper(w7)},          // words keep the mode on
      {{7, 128, ' ', 129}, upper(w6) + " " + w7},
      {{7, 128, 4, 129}, upper(w6) + upper(w7)},       // 4 keeps the mode (2 becomes 1)
      {{4, 'a'}, "a"},
      {{64, 7, 'a', 'b'}, "AB"},
      {{7, 64, 'a', 'b'}, "Ab"},                       // 64 switches upper-case mode off
      {{'a', 6, ' ', 'b'}, "ab"},                      // 6 drops one following space
      {{'a', 6, ' ', ' ', 'b'}, "a b"},
      {{'a', 6, 'b'}, "ab"},
      {{64, 6, 'a'}, "a"},                             // 6 clears a pending capital
      {{7, 6, 'a'}, "a"},
      {{6}, ""},
      {{' '}, " "},
      {{}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.input), c.output) << testing::PrintToString(c.input);
  }
}

TEST_F(WordExpanderTest, CodeThatNamesNoWordStopsTheExpansion) {
  struct Case {
    std::vector<uint8_t> input;
    std::string output;
  };
  const Case cases[] = {
      // The call that met the bad code goes on until it has a byte to return.
      {{'a', 'b', 236, 203, 128, 'c', 'd'}, "abc"},       // q = 32: index 6485, above N
      {{'a', 203, 203, 128, 'c'}, "ac"},                 // q = -1024: negative index
      {{'a', ' ', 236, 203, 128, 'c'}, "a c"},
      {{'a', 236, 203, 128, ' ', 12, ' ', 'b'}, "a "},    // the space held back then is lost
      {{'a', 236, 203, 128, ' '}, "a "},                  // unless the input ends in that call
      {{236, 203, 128}, ""},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(c.input), c.output) << testing::PrintToString(c.input);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the driver prints it, not the expander";
    EXPECT_TRUE(expander_->corrupt());
    EXPECT_EQ(expander_->status().code(), StatusCode::kCorrupted);
    EXPECT_EQ(expander_->status().message(), "File is corrupted!");
  }
  EXPECT_EQ(run({'o', 'k'}), "ok");
  EXPECT_FALSE(expander_->corrupt()) << "a new input starts clean";
}

// Kinds as letters: W word code, L literal, C control, E escape.
std::string kind_letters(const WordExpander& x, const std::vector<uint8_t>& input) {
  std::vector<InputKind> kinds(input.size());
  x.classify_input(input, kinds);
  std::string letters;
  for (const InputKind k : kinds) letters += "WLCE"[static_cast<int>(k)];
  return letters;
}

TEST_F(WordExpanderTest, InputKindsFollowTheReading) {
  struct Case {
    std::vector<uint8_t> input;
    const char* kinds;
  };
  const Case cases[] = {
      {{'a', ' ', 128, 202}, "LLWW"},
      {{203, 128, 203, 'q'}, "WWWW"},        // an ordinary second byte belongs to the code
      {{203, 12, 64}, "WWC"},                // so does a control byte: 64 is read on its own
      {{203, 235, 203, 12}, "WWWE"},         // a second byte ranked 80 or more asks for a third
      {{235, 203}, "WW"},                    // codes cut by the end of the input
      {{203}, "W"},
      {{12, 64, 12, 200, 12}, "ELELE"},      // the escaped byte stands for itself
      {{6, ' ', ' '}, "CCL"},                // 6 takes one following space with it
      {{6, 6, ' ', 'a'}, "CCCL"},
      {{4, 7, 64, 'a'}, "CCCL"},
      {{236, 203, 128, 'c'}, "WWWL"},        // a code naming no word is read on past
      {{}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kind_letters(*expander_, c.input), c.kinds) << testing::PrintToString(c.input);
  }
}

// Random symbols whose kinds are known by construction: the expander's own
// output length confirms how the bytes group, and the kinds must agree.
TEST_F(WordExpanderTest, InputKindsAgreeWithTheExpansion) {
  std::vector<uint8_t> input;
  std::string kinds;
  size_t words = 0;
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  const auto add = [&](std::vector<uint8_t> bytes, const char* k) {  // one symbol
    input.insert(input.end(), bytes.begin(), bytes.end());
    kinds += k;
    words += k[0] == 'W' ? 1 : 0;
  };
  for (int i = 0; i < 3000; ++i) {
    const auto any = static_cast<uint8_t>(next(256));
    const uint8_t second = "\x80\xca\x04\x0c@q"[next(6)];  // ranks below 80, or an ordinary byte
    const auto printable = static_cast<uint8_t>(' ' + next(95));
    switch (next(8)) {
      case 0: add({static_cast<uint8_t>(128 + next(75))}, "W"); break;
      case 1: add({static_cast<uint8_t>(203 + next(32)), second}, "WW"); break;
      case 2: add({235, static_cast<uint8_t>(203 + next(12)), any}, "WWW"); break;  // q 0..11: all named
      case 3: add({12, any}, "EL"); break;
      case 4: add({static_cast<uint8_t>("\x04\x07@"[next(3)])}, "C"); break;
      case 5: add({6, ' '}, "CC"); break;
      default: add({printable == '@' ? uint8_t{'a'} : printable}, "L"); break;
    }
  }
  // Every word is five bytes long; every literal yields one byte.
  const auto literals = static_cast<size_t>(std::count(kinds.begin(), kinds.end(), 'L'));
  ASSERT_EQ(run(input).size(), 5 * words + literals);
  EXPECT_EQ(kind_letters(*expander_, input), kinds);
}

std::vector<std::string> loaded_words(const std::string& file_after_skip) {
  WordExpander x;
  EXPECT_TRUE(is_ok(x.load_dictionary(bytes_of(kSkipped + file_after_skip))));
  std::vector<std::string> words;
  for (int n = 1; n <= x.word_count(); ++n) words.emplace_back(x.word(n));
  return words;
}

using Words = std::vector<std::string>;

TEST(WordExpanderLoad, SeparatorsCrAndTheEndOfTheFile) {
  // CR LF ends a word and its line; any byte up to 32 separates; a word cut
  // off by the end of the file is dropped.
  EXPECT_EQ(loaded_words("alpha beta\tgamma\r\ndelta\r\nomega"),
            (Words{"alpha", "beta", "gamma", "delta"}));
  EXPECT_EQ(loaded_words("ab\rcd\r\n"), (Words{"ab", "d"})) << "CR swallows the next byte";
  EXPECT_EQ(loaded_words("ab\r"), (Words{"ab"}));
  EXPECT_EQ(loaded_words("a\r\n\r\nb  c\r\n"), (Words{"a", "", "b", "c"})) << "one empty word at most";
  EXPECT_TRUE(loaded_words("").empty());
  WordExpander x;
  ASSERT_TRUE(is_ok(x.load_dictionary(bytes_of("too short to hold a word "))));
  EXPECT_EQ(x.word_count(), 0);
}

TEST(WordExpanderLoad, DuplicatesAndFullProbesAreLeftOut) {
  // "ax", "ba", "cJ" and "d3" share length and hash (2351): they fill the
  // three probes; the fourth finds no slot. A repeated "ba" is found equal at
  // its probe; a repeated "cJ" meets an occupied last probe, without comparison.
  EXPECT_EQ(loaded_words("ax ba cJ d3 ba cJ ok ax\r\n"), (Words{"ax", "ba", "cJ", "ok"}));
}

TEST(WordExpanderLoad, LimitsStopTheLoad) {
  WordExpander x;
  std::string many = kSkipped;
  for (int k = 1; k <= WordExpander::kMaxWords + 1; ++k) many += fixture_word(k) + " ";
  const Status too_many = x.load_dictionary(bytes_of(many));
  EXPECT_EQ(too_many.code(), StatusCode::kInvalid);
  EXPECT_NE(too_many.message().find("44,880"), std::string::npos) << too_many.message();
  EXPECT_EQ(x.word_count(), 0);

  std::string exact = kSkipped;
  int registered = 0;
  for (int k = 1; registered < WordExpander::kMaxWords; ++k, ++registered) exact += fixture_word(k) + " ";
  ASSERT_TRUE(is_ok(x.load_dictionary(bytes_of(exact))));
  EXPECT_EQ(x.word_count(), WordExpander::kMaxWords);

  std::string big = kSkipped;
  for (int k = 1; k <= 5000; ++k) big += fixture_word(k) + std::string(196, 'x') + " ";
  const Status too_big = x.load_dictionary(bytes_of(big));
  EXPECT_EQ(too_big.code(), StatusCode::kInvalid);
  EXPECT_NE(too_big.message().find("store"), std::string::npos) << too_big.message();
}

TEST(WordExpanderLoad, LongWordsExpandWhole) {
  const std::string long_word(255, 'q');
  WordExpander x;
  std::string file = kSkipped;
  for (int k = 1; k <= 5; ++k) file += fixture_word(k) + " ";
  file += long_word + "\r\n";
  ASSERT_TRUE(is_ok(x.load_dictionary(bytes_of(file))));
  ASSERT_EQ(x.word_count(), 6);
  EXPECT_EQ(expand(x, {' ', 128, ' '}), " " + long_word + " ");
  EXPECT_EQ(expand(x, {7, 128}), upper(long_word));
}

std::string conformance_dir() {
  const char* env = std::getenv("QUIRE_CONFORMANCE_DIR");
  return env != nullptr ? env : QUIRE_TEST_DATA "/conformance";
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

uint64_t fnv1a(std::span<const uint8_t> bytes) {
  uint64_t h = 0xcbf29ce484222325u;
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3u;
  return h;
}

// Name and value per line, values of the checksums in hexadecimal.
std::map<std::string, std::string> read_checksums(const std::string& path) {
  std::ifstream f(path);
  std::map<std::string, std::string> values;
  std::string name, value;
  while (f >> name >> value) values[name] = value;
  return values;
}

uint64_t hex(const std::string& text) { return std::stoull(text, nullptr, 16); }

// The long case's first stream is a whole dictionary; the small case's text
// is coded against it. The expected sizes and checksums are in the data.
TEST(WordExpanderConformance, RebuildsTheDictionaryAndExpandsTheSmallText) {
  const std::vector<uint8_t> first = read_file(conformance_dir() + "/text-long/first.bin");
  std::vector<uint8_t> second = read_file(conformance_dir() + "/text-small/second.bin");
  auto expected = read_checksums(conformance_dir() + "/expander-checksums");
  ASSERT_EQ(first.size(), 465212u) << "no vectors in " << conformance_dir();
  ASSERT_EQ(second.size(), 400000u) << "no vectors in " << conformance_dir();
  ASSERT_EQ(expected.size(), 5u) << "no checksums in " << conformance_dir();

  DictionaryBuilder builder(DictionarySections::from_layout(fixed_layout()));
  const std::vector<uint8_t> file = builder.build(first.data());
  EXPECT_EQ(file.size(), std::stoull(expected["dictionary-file-bytes"]));
  EXPECT_EQ(fnv1a(file), hex(expected["dictionary-file-fnv1a"]));

  WordExpander x;
  ASSERT_TRUE(is_ok(x.load_dictionary(file)));
  EXPECT_EQ(x.word_count(), std::stoi(expected["dictionary-words"]));
  undo_byte_remap(second.data(), second.size());
  const std::string text = expand(x, {second.begin() + 11, second.end() - 1});
  EXPECT_FALSE(x.corrupt());
  EXPECT_EQ(text.size(), std::stoull(expected["expanded-text-bytes"]));
  EXPECT_EQ(text.rfind("<mediawiki xmlns=\"http://www.mediawiki.org/xml/export-0.3/\"", 0), 0u);
  EXPECT_EQ(fnv1a(bytes_of(text)), hex(expected["expanded-text-fnv1a"]));
}

}  // namespace
}  // namespace quire
