#pragma once
// The decoding state every model reads: the bits of the current byte, the
// byte history and the byte, class and miss histories derived from it.
// Only take_bit() writes it, except echo_history and order_hash, which the
// order-context model advances at the first bit of each byte.
#include <array>
#include <cstdint>
#include <utility>

#include "coding/state_visitor.h"
#include "components/zeroed_buffer.h"

namespace quire {

inline constexpr uint32_t kHistorySize = 1u << 26;
inline constexpr uint32_t kHistoryMask = kHistorySize - 1;
// Positions stay far enough below 2^31 for the text state's signed distances.
inline constexpr uint32_t kLargestHistoryPos = (1u << 31) - 64;

// 2-bit byte classes.
inline constexpr std::array<uint8_t, 256> class2_table = [] {
  constexpr uint8_t low[96] = {
      2, 3, 3, 3, 3, 3, 1, 2, 3, 3, 3, 3, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
      3, 1, 3, 2, 3, 3, 3, 0, 3, 0, 3, 3, 2, 3, 3, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2,
      2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 2, 0, 2, 3};
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = i < 96 ? low[i] : (i < 208 ? 1 : 0);
  return t;
}();

// 3-bit byte classes.
inline constexpr std::array<uint8_t, 256> class3_table = [] {
  constexpr uint8_t low[96] = {
      7, 0, 0, 0, 6, 0, 0, 4, 0, 2, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      2, 4, 1, 4, 4, 7, 3, 7, 3, 6, 4, 4, 3, 4, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 5, 5, 5, 5, 5, 5,
      0, 5, 5, 5, 5, 5, 5, 5, 5, 5, 0, 3, 6, 0, 7, 4, 3, 5, 7, 4, 5, 5, 5, 5, 4, 5, 5, 4, 4, 6, 4, 4};
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = i < 96 ? low[i] : (i < 128 ? 5 : (i < 208 ? 6 : 7));
  return t;
}();

// A probability that gave the bit that did not occur at least this much
// (per bit position) counts as a miss; row 0 for miss_history, row 1 for
// miss_history_low.
inline constexpr uint32_t miss_threshold[2][8] = {
    {1632, 1952, 2336, 2144, 1952, 1760, 1824, 1760},
    {864, 896, 896, 864, 832, 800, 896, 896}};

constexpr bool is_mark_byte(int x) {
  return x == 0x2E || x == 0x4F || x == 0x4D || x == 0x21 || x == 0x29 || x == 0x52;
}

struct CodingState {
  CodingState() : history_buffer(kHistorySize), history(history_buffer.data()) {}
  // Back to the state of a new CodingState, in the same history buffer.
  void reset() {
    ZeroedBuffer buffer = std::move(history_buffer);
    buffer.clear();
    *this = CodingState(std::move(buffer));
  }

  uint8_t history_at(uint32_t pos) const { return history[pos & kHistoryMask]; }

  void visit_state(StateVisitor& v) {
    v.field(last_bit, 0, 1);
    v.field(partial_byte, 1, 255);
    v.field(bit_index, 0, 7);
    v.zeroed_bytes(history, kHistorySize);
    v.field(history_pos, 0u, kLargestHistoryPos);
    for (int* b : {&byte1, &byte2, &byte3, &byte4, &byte5}) v.field(*b, 0, 255);
    for (uint32_t* h : {&last4, &last8_hi, &class2_history, &boundary_class_history, &class3_history,
                        &doubled_history, &miss_history, &miss_history_low, &echo_history})
      v.field(*h);
    v.field(bracket_flag, 0, 1);
    v.field(word_flag, 0, 1);
    v.field(miss_count, 0, 32);
    v.field(probability, 0, 4095);
    v.array(order_hash.data(), order_hash.size());
  }

  // Takes in one decoded bit; returns true when it completed a byte.
  bool take_bit(int bit) {
    last_bit = bit;
    partial_byte = 2 * partial_byte + bit;
    const bool completed = partial_byte >= 256;
    if (completed) take_byte(partial_byte - 256);
    bit_index = (bit_index + 1) & 7;
    record_miss();
    return completed;
  }

  int last_bit = 0;
  int partial_byte = 1;
  int bit_index = 0;
  ZeroedBuffer history_buffer;
  uint8_t* history;
  uint32_t history_pos = 0;
  int byte1 = 0, byte2 = 0, byte3 = 0, byte4 = 0, byte5 = 0;
  uint32_t last4 = 0;
  uint32_t last8_hi = 0;
  uint32_t class2_history = 0;
  uint32_t boundary_class_history = 0;
  uint32_t class3_history = 0;
  uint32_t doubled_history = 0;
  int bracket_flag = 0;
  int word_flag = 0;
  uint32_t miss_history = 0;
  uint32_t miss_history_low = 0;
  int miss_count = 0;
  int probability = 2048;
  // Advanced by the order-context model at the first bit of each byte.
  uint32_t echo_history = 0;
  std::array<uint32_t, 14> order_hash{};

 private:
  explicit CodingState(ZeroedBuffer&& buffer) : history_buffer(std::move(buffer)), history(history_buffer.data()) {}
  void take_byte(int x);
  void record_miss();
};

inline void CodingState::take_byte(int x) {
  history[history_pos & kHistoryMask] = static_cast<uint8_t>(x);
  ++history_pos;
  class2_history = class2_table[x] + 4 * class2_history;
  const uint32_t k = byte1 == 12 ? 2 : class2_table[x];
  boundary_class_history = k + 4 * boundary_class_history;
  byte5 = byte4;
  byte4 = byte3;
  byte3 = byte2;
  byte2 = byte1;
  byte1 = x;
  uint32_t doubled = doubled_history;
  uint32_t class3 = class3_history;
  if (is_mark_byte(x)) {
    // A mark closes a phrase: it is entered twice and resets the recent classes.
    boundary_class_history = (boundary_class_history << 8) | 0x3FF;
    doubled = 256 * doubled_history + x;
    class3 = (class3_history & ~7u) + 4;
    if (x != 0x21) {
      if (x != 0x4F) class2_history |= 0x0C;
      byte2 = 0x2E;
    }
  }
  if (x == 0x0A) {
    class2_history |= 0x3C;
    boundary_class_history |= 0x0C;
  }
  doubled_history = 256 * doubled + x;
  last8_hi = 256 * last8_hi + (last4 >> 24);
  last4 = 256 * last4 + x;
  class3_history = class3_table[x] + 8 * class3;
  bracket_flag = (x >= 128 && x <= 207) || (x == 0x5B && byte2 != 0x5B) || x == 0x5D ||
                 x == 0x29 || x == 0x4C;
  word_flag = x >= 208 || x <= 7 || x == 12 || x == 0x40 || (x >= 0x61 && x <= 0x7A) ||
              class3_table[x] == 2 || (x >= 128 && byte2 == 12);
  partial_byte = 1;
}

inline void CodingState::record_miss() {
  if (miss_history & 0x80) --miss_count;
  miss_history *= 2;
  miss_history_low *= 2;
  // The chance the coder gave to the bit that did not occur.
  uint32_t p = static_cast<uint32_t>(probability < 2048 ? probability + 1 : probability);
  if (last_bit) p = 4096 - p;
  if (p >= miss_threshold[0][bit_index]) {
    miss_history |= 1;
    ++miss_count;
  }
  if (p >= miss_threshold[1][bit_index]) miss_history_low |= 1;
}

}  // namespace quire
