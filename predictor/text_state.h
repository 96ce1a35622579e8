#pragma once
// The text model's view of the decoded bytes: words and their hashes, the
// word that followed each word code, spaces, lines and the bytes that
// followed each byte and pair. Advanced once per byte, before the contexts
// of the byte are computed from it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "predictor/coding_state.h"

namespace quire {

// Kind of the first byte of a line (indexed by line_start_char, 0..96).
inline constexpr std::array<uint8_t, 97> char_kind = [] {
  std::array<uint8_t, 97> t{};
  for (int i = 1; i < 97; ++i) t[i] = 1;
  const std::pair<int, int> kinds[] = {{7, 12},  {9, 3},   {32, 3},  {33, 4},  {35, 5},
                                       {38, 6},  {39, 13}, {42, 7},  {64, 12}, {74, 10},
                                       {77, 11}, {80, 8},  {81, 9},  {91, 14}, {96, 15}};
  for (auto [index, kind] : kinds) t[index] = static_cast<uint8_t>(kind);
  for (int i = 48; i <= 57; ++i) t[i] = 2;
  return t;
}();

constexpr bool is_word_byte(int c) {
  return c == 0x04 || c == 0x06 || c == 0x0C || c == 0x4C || c == 0x5C ||
         (c >= 0x61 && c <= 0x7A) || c >= 0x80;
}

inline constexpr int kWordSuccessorSize = 44887;
inline constexpr int kSharedWordSlot = 44885;
// Word codes end here at the earliest: before it every word takes the shared slot.
inline constexpr uint32_t kFirstCodedWordEnd = 465221;

// Code slot of a word whose last byte is b2 (b3, b4, b5 the bytes before it).
// Byte combinations the code scheme never produces can give values outside
// the table; those share the slot of the uncoded words.
constexpr int word_code_slot(int b2, int b3, int b4, int b5, uint32_t history_pos) {
  int s;
  if (b2 < 0x80 || b3 == 0x0C || history_pos < kFirstCodedWordEnd)
    s = kSharedWordSlot;
  else if (b3 < 0x80 || b4 == 0x0C)
    s = b2 - 123;
  else if (b4 >= 0x80 && b5 != 0x0C)
    s = 2560 * b4 + 80 * b3 + b2 - 627243;
  else
    s = 80 * b3 + b2 - 16683;
  return (s < 0 || s >= kWordSuccessorSize) ? kSharedWordSlot : s;
}

class TextState {
 public:
  TextState()
      : word_successor(kWordSuccessorSize, 0), follow_byte(256, 0), follow_pair(65536, 0),
        last_seen(256, 0) {}
  // Back to the state of a new TextState, in the same tables.
  void reset() {
    *this = TextState(std::move(word_successor), std::move(follow_byte), std::move(follow_pair),
                      std::move(last_seen));
  }

  // Steps the state with the byte just completed (state.byte1).
  void advance(const CodingState& state) {
    shift_registers();
    take_word_byte(state);
    take_line(state);
    update_follow_tables(state);
  }

  // After the contexts of a sentence end have been taken.
  void end_sentence() {
    if (!sentence_end) return;
    word3_hash = 37 * word2_hash;
    word2_hash = 41 * word1_hash;
    word1_hash = 46;
  }

  void visit_state(StateVisitor& v) {
    for (uint32_t* h : {&word_hash, &word1_hash, &word2_hash, &word3_hash, &first_word_hash, &space_history,
                        &word_char_history, &word_successor_ctx, &word_token, &follow1_ctx, &follow2_ctx})
      v.field(*h);
    v.field(word_count, 0, 63);
    v.field(space_count, 0, 64);
    v.field(line_break_pos, -3, static_cast<int32_t>(kLargestHistoryPos));
    v.field(prev_line_break_pos, -3, static_cast<int32_t>(kLargestHistoryPos));
    v.field(line_start_char, 0, 96);
    v.field(line_start_kind, 0, 255);
    v.field(line_start_flag, 0, 1);
    v.field(word_slot, 0, kWordSuccessorSize - 1);
    uint8_t end = sentence_end ? 1 : 0;
    v.field(end, uint8_t{0}, uint8_t{1});
    sentence_end = end != 0;
    v.field(column, 0, 31);
    v.field(byte_above, 0, 255);
    v.array(word_successor.data(), word_successor.size());
    v.array(follow_byte.data(), follow_byte.size());
    v.array(follow_pair.data(), follow_pair.size());
    for (int32_t& seen : last_seen) v.field(seen, 0, INT32_MAX);
  }

  // Distance to the previous byte of the same value (capped), then records this one.
  uint32_t take_last_seen(const CodingState& state) {
    const int32_t pos = static_cast<int32_t>(state.history_pos);
    const int32_t distance = std::min(pos - last_seen[state.byte1], 255);
    last_seen[state.byte1] = pos;
    return static_cast<uint32_t>(distance);
  }

  uint32_t word_hash = 0;
  uint32_t word1_hash = 0;
  uint32_t word2_hash = 0;
  uint32_t word3_hash = 0;
  uint32_t first_word_hash = 0;
  int word_count = 0;
  uint32_t space_history = 0;
  int space_count = 1;
  uint32_t word_char_history = 0;
  int32_t line_break_pos = -2;
  int32_t prev_line_break_pos = -3;
  int line_start_char = 0;
  int line_start_kind = 0;
  int line_start_flag = 0;
  int word_slot = kSharedWordSlot;
  uint32_t word_successor_ctx = kSharedWordSlot;

  // Working values of the current byte.
  bool sentence_end = false;
  uint32_t word_token = 0;
  int column = 0;
  int byte_above = 0;
  uint32_t follow1_ctx = 0;
  uint32_t follow2_ctx = 0;

  std::vector<uint32_t> word_successor;
  std::vector<uint32_t> follow_byte;
  std::vector<uint16_t> follow_pair;
  std::vector<int32_t> last_seen;

 private:
  template <class T>
  static void clear(std::vector<T>& v) {
    std::memset(v.data(), 0, v.size() * sizeof(T));
  }
  TextState(std::vector<uint32_t>&& successor, std::vector<uint32_t>&& byte, std::vector<uint16_t>&& pair,
            std::vector<int32_t>&& seen)
      : word_successor(std::move(successor)), follow_byte(std::move(byte)), follow_pair(std::move(pair)),
        last_seen(std::move(seen)) {
    clear(word_successor);
    clear(follow_byte);
    clear(follow_pair);
    clear(last_seen);
  }

  void shift_registers() {
    if (space_history & 0x80000000u) --space_count;
    space_history <<= 1;
    word_char_history <<= 1;
    sentence_end = false;
  }

  void take_word_byte(const CodingState& state);
  void end_word(const CodingState& state);
  void take_line(const CodingState& state);
  void take_line_start(int c) {
    line_start_char = c;
    line_start_kind = char_kind[c];
    line_start_flag = (line_start_kind == 1 || line_start_kind == 12 || line_start_kind == 13);
  }
  void update_follow_tables(const CodingState& state) {
    const uint32_t byte1 = static_cast<uint32_t>(state.byte1);
    const uint32_t b2 = (state.last4 >> 8) & 0xFF;
    const uint32_t before_pair = (state.last4 & 0xFFFFFF) >> 8;
    follow_pair[before_pair] = static_cast<uint16_t>(((follow_pair[before_pair] & 0xFF) << 8) | byte1);
    follow_byte[b2] = (follow_byte[b2] << 8) | byte1;
    const uint32_t last2 = state.last4 & 0xFFFF;
    follow1_ctx = (follow_byte[byte1] << 8) | byte1;
    follow2_ctx = (uint32_t{follow_pair[last2]} << 16) | last2;
  }
};

inline void TextState::take_word_byte(const CodingState& state) {
  const int c = state.byte1;
  if (is_word_byte(c)) {
    word_char_history += 1;
    word_hash = 526 * word_hash + static_cast<uint32_t>(c);
    word_token = 271 * word_hash;
    return;
  }
  if (word_hash != 0) end_word(state);
  if (c == 0x2E || c == 0x4E) {
    sentence_end = true;
    word_count = 0;
  }
  if (c == 0x20 || c == 0x0A) {
    space_history += 1;
    space_count += 1;
    if (c == 0x0A) {
      word1_hash = word2_hash = word3_hash = 46;
      prev_line_break_pos = line_break_pos;
      line_break_pos = static_cast<int32_t>(state.history_pos) - 1;
      word_char_history = 0;
      word_count = 0;
    }
  }
  word_token = static_cast<uint32_t>(c);
}

inline void TextState::end_word(const CodingState& state) {
  word3_hash = 47 * word2_hash;
  word2_hash = 53 * word1_hash;
  word1_hash = 83 * word_hash;
  if (word_count == 0) first_word_hash = word_hash;
  word_count = std::min(word_count + 1, 63);
  const int b2 = (state.last4 >> 8) & 0xFF, b3 = (state.last4 >> 16) & 0xFF;
  const int b4 = state.last4 >> 24, b5 = state.last8_hi & 0xFF;
  const int s = word_code_slot(b2, b3, b4, b5, state.history_pos);
  // Read before write: the same slot twice in a row sees the older successor.
  word_successor_ctx = 63487 * word_successor[s];
  word_successor[word_slot] = word_hash;
  word_slot = s;
  word_hash = 0;
}

inline void TextState::take_line(const CodingState& state) {
  const int c = state.byte1;
  column = static_cast<int>(std::min<int32_t>(
      static_cast<int32_t>(state.history_pos) - line_break_pos, 31));
  byte_above = state.history_at(static_cast<uint32_t>(prev_line_break_pos + column));
  if (column <= 2) take_line_start(column == 2 ? std::min(c, 96) : 0);
  if (line_start_char == 0x5B) {
    const int b3 = (state.last4 >> 16) & 0xFF, b4 = state.last4 >> 24;
    if (c == 0x20 && (b3 == 0x5D || b4 == 0x5D)) {
      line_start_char = 96;
      line_start_kind = 1;
      line_start_flag = 1;
    }
  } else if (line_start_char == 0x20 && c != 0x20) {
    take_line_start(std::min(c, 96));
  }
}

}  // namespace quire
