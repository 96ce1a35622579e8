#pragma once
// Rebuilds the ordered word dictionary from the first decoded stream. The
// stream's middle section lists words in an order the dictionary does not
// use; they are sorted by reversed spelling, spread over eight groups by the
// suffix rules, and written with the head and tail sections as the working
// file whose word order the word expander numbers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "format/layout.h"
#include "format/status.h"

namespace quire {

// Where the dictionary material lies in the first stream (positions in it).
struct DictionarySections {
  uint32_t head_end;       // head_section: positions 1 .. head_end
  uint32_t word_start;     // word_section: positions word_start .. word_end
  uint32_t word_end;
  uint32_t stream_length;  // tail_section: positions word_end + 1 .. stream_length - 1

  static DictionarySections from_layout(const Layout& layout);
  // Fails when the sections do not lie inside the stream.
  Status check() const;
};

// One group's text: each word spelled forwards and ended by CR LF.
struct GroupBlock {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> line_starts;  // offset of each line's first byte, increasing
};

class DictionaryBuilder {
 public:
  static constexpr int kGroupCount = 8;
  static constexpr size_t kWindowBytes = 10000;  // bytes compared by both window sorts

  // The sections must have passed check().
  explicit DictionaryBuilder(const DictionarySections& sections);

  // The whole rebuild of the working file's bytes from stream[0 .. stream_length - 1].
  std::vector<uint8_t> build(const uint8_t* stream);

  // The steps of build(), in order.
  void reverse_copy(const uint8_t* stream);  // work_copy := word_section backwards, zero padded
  void split();                              // records a start after each CR, zeroes bytes <= 13
  void sort_words();                         // stable window sort of the starts into group 0
  void apply_suffix_rules();                 // moves entries between groups, rules in row order
  GroupBlock group_block(int group) const;   // the group's words, last entry first
  static std::vector<uint8_t> resort_block(const GroupBlock& block);  // lines in window order
  std::vector<uint8_t> assemble_file(const uint8_t* stream) const;    // the five pieces

  // Applies one rule: entries of `source` whose candidate starts with `pattern` go to `target`.
  void apply_rule(std::string_view pattern, int source, int target);
  // Whether the word at `start` followed by '#' begins with `pattern`.
  bool candidate_matches(int32_t start, std::string_view pattern) const;

  std::span<const uint8_t> work_copy() const { return work_copy_; }
  const std::vector<int32_t>& word_starts() const { return word_starts_; }
  const std::vector<int32_t>& word_group(int group) const { return groups_[group]; }
  std::string_view reversed_word(int32_t start) const;  // bytes from start up to the first 0

 private:
  DictionarySections sections_;
  uint32_t word_length_;            // bytes in word_section
  std::vector<uint8_t> work_copy_;  // word_section reversed, then kWindowBytes - 1 zero bytes
  std::vector<int32_t> word_starts_;
  std::array<std::vector<int32_t>, kGroupCount> groups_;
};

}  // namespace quire
