#pragma once
// The inverse of the word expander: turns text into the word-coded form that
// expands back to it. Dictionary words become codes of one to three bytes;
// capitals are written as 64 (capitalise the next word or letter) or 7 (upper
// case until a non-letter); bytes that the expander would read as controls or
// code bytes are escaped with 12. The output is in the expander's alphabet,
// before the byte remapping.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quire {

struct WordCode {
  uint8_t length = 0;  // 1 to 3
  std::array<uint8_t, 3> bytes{};
};

// The shortest code that the expander reads as word `number` (1 to 44,880).
WordCode word_code(int32_t number);

constexpr bool is_upper_letter(uint8_t c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_lower_letter(uint8_t c) { return c >= 'a' && c <= 'z'; }
// Letters and the bytes of multi-byte UTF-8 characters form words.
constexpr bool is_word_byte(uint8_t c) { return is_upper_letter(c) || is_lower_letter(c) || c >= 128; }

enum class PartCase { lower, capitalised, upper };

// Splits a run of word bytes into parts of one case pattern each: lower case,
// capitalised, or two or more capitals ("CDs" is "CD" and "s", "McKay" is
// "Mc" and "Kay"). Calls part(text, case) in order.
template <class F>
void split_case_parts(std::string_view word, F&& part) {
  size_t pos = 0;
  while (pos < word.size()) {
    size_t end = pos;
    while (end < word.size() && is_upper_letter(static_cast<uint8_t>(word[end]))) ++end;
    if (end - pos >= 2) {
      part(word.substr(pos, end - pos), PartCase::upper);
    } else {
      while (end < word.size() && !is_upper_letter(static_cast<uint8_t>(word[end]))) ++end;
      part(word.substr(pos, end - pos), end > pos && is_upper_letter(static_cast<uint8_t>(word[pos]))
                                            ? PartCase::capitalised
                                            : PartCase::lower);
    }
    pos = end;
  }
}

// Calls f(word) for each run of word bytes in text.
template <class F>
void for_each_word(std::string_view text, F&& f) {
  size_t i = 0;
  while (i < text.size()) {
    if (!is_word_byte(static_cast<uint8_t>(text[i]))) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && is_word_byte(static_cast<uint8_t>(text[j]))) ++j;
    f(text.substr(i, j - i), j);
    i = j;
  }
}

struct CodingCounts {
  std::array<uint64_t, 4> codes{};  // word codes by length (index 1 to 3)
  uint64_t capital_next = 0;        // 64 used as a control
  uint64_t caps_on = 0;             // 7
  uint64_t caps_continue = 0;       // 4
  uint64_t drop_space = 0;          // 6
  uint64_t escapes = 0;             // 12
  uint64_t literal_bytes = 0;       // ordinary bytes standing for themselves

  void add(const CodingCounts& other);
};

class WordCoder {
 public:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using CodeTable = std::unordered_map<std::string, WordCode, Hash, std::equal_to<>>;

  explicit WordCoder(const CodeTable& codes) : codes_(codes) {}

  // Appends the coded form of `text`. Codes continue the state the previous
  // call left, so a text may be coded in pieces.
  void encode(std::string_view text, std::vector<uint8_t>& out);
  // The upper-case mode is still on: a following word or lower-case letter
  // would come out in capitals.
  bool caps_pending() const { return caps_mode_; }
  const CodingCounts& counts() const { return counts_; }

 private:
  void encode_word(std::string_view word, int next_byte, std::vector<uint8_t>& out);
  void encode_lower(std::string_view part, std::vector<uint8_t>& out);
  void encode_capitalised(std::string_view part, std::vector<uint8_t>& out);
  bool encode_upper(std::string_view part, std::vector<uint8_t>& out);  // true when coded
  void encode_plain(uint8_t c, std::vector<uint8_t>& out);
  void emit_code(const WordCode& code, std::vector<uint8_t>& out);
  void emit_literal_lower(std::string_view part, std::vector<uint8_t>& out);
  const WordCode* find(std::string_view lower_word) const;

  const CodeTable& codes_;
  bool caps_mode_ = false;
  std::string scratch_;
  CodingCounts counts_;
};

}  // namespace quire
