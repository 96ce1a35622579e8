#pragma once
// Finds an earlier place in the history where the last seven or more bytes
// occurred, follows it byte by byte and predicts each bit as the bit of the
// byte that followed there. Adds exactly two inputs per bit.
#include <algorithm>
#include <cstdint>

#include "coding/numeric.h"
#include "components/zeroed_buffer.h"
#include "predictor/coding_state.h"

namespace quire {

class RepeatModel {
 public:
  static constexpr uint32_t kTableEntries = 1u << 24;
  static constexpr uint32_t kEntryBytes = 3;
  static constexpr uint32_t kPositionMask = kTableEntries - 1;
  static constexpr int kMinLength = 7;
  static constexpr int kMaxCompare = 2047;

  RepeatModel() : match_table_(size_t{kTableEntries} * kEntryBytes) {}
  // Back to the state of a new model.
  void reset() {
    match_table_.clear();
    match_length_ = 0;
    match_ptr_ = 0;
  }

  // The byte step (at bit 0) then the bit step; appends inputs A and B.
  template <class Sink>
  void predict_bits(Sink& sink, const CodingState& state) {
    if (state.bit_index == 0) byte_step(state);
    bit_step(sink, state);
  }
  // Follows or finds a match with the byte just completed.
  void byte_step(const CodingState& state);
  template <class Sink>
  void bit_step(Sink& sink, const CodingState& state);

  void visit_state(StateVisitor& v) {
    v.zeroed_bytes(match_table_.data(), match_table_.size());
    v.field(match_length_, 0, 1 << 30);
    v.field(match_ptr_);
  }

  int match_length() const { return match_length_; }
  uint32_t match_ptr() const { return match_ptr_; }

  // The table slot of the last seven bytes.
  static uint32_t slot_of(uint32_t last4, uint32_t last8_hi) {
    const uint32_t x = last4 * 227151101u + (last8_hi & kPositionMask) * 2078446785u;
    return (x >> 13) | ((x & 31u) << 19);
  }

  void prefetch_slot(uint32_t slot) const {
    __builtin_prefetch(match_table_.data() + size_t{slot} * kEntryBytes);
  }
  // With seven bits of the byte known (bit_index 7): the slot the next byte
  // step reads if the last bit is `bit`.
  static uint32_t next_slot(const CodingState& state, int bit) {
    const uint32_t byte = (static_cast<uint32_t>(state.partial_byte & 0x7F) << 1) | static_cast<uint32_t>(bit);
    return slot_of((state.last4 << 8) | byte, (state.last8_hi << 8) | (state.last4 >> 24));
  }
  // Starts fetching both of them, a bit before the byte step needs one.
  void prefetch_next_slots(const CodingState& state) const {
    prefetch_slot(next_slot(state, 0));
    prefetch_slot(next_slot(state, 1));
  }

 private:
  uint32_t read_entry(uint32_t slot) const {
    const uint8_t* e = match_table_.data() + size_t{slot} * kEntryBytes;
    return e[0] | (uint32_t{e[1]} << 8) | (uint32_t{e[2]} << 16);
  }
  void write_entry(uint32_t slot, uint32_t pos) {
    uint8_t* e = match_table_.data() + size_t{slot} * kEntryBytes;
    e[0] = static_cast<uint8_t>(pos);
    e[1] = static_cast<uint8_t>(pos >> 8);
    e[2] = static_cast<uint8_t>(pos >> 16);
  }

  uint32_t search(const CodingState& state, uint32_t entry, int& best_length) const;
  static int agreeing_length(const CodingState& state, uint32_t candidate);

  ZeroedBuffer match_table_;
  int match_length_ = 0;
  uint32_t match_ptr_ = 0;
};

template <class Sink>
void RepeatModel::bit_step(Sink& sink, const CodingState& state) {
  if (match_length_ > 0) {
    const int e = state.history_at(match_ptr_);
    if (((e + 256) >> (8 - state.bit_index)) == state.partial_byte) {
      const int s = ((e >> (7 - state.bit_index)) & 1) ? 8 : -8;
      int l = match_length_ < 16 ? 2 * match_length_ : match_length_ + 16;
      l = std::min(l, 86);
      sink.add_input(log16[static_cast<uint32_t>(match_length_) & 0xFFFF] * s);
      sink.add_input(l * s * 3);
      return;
    }
  }
  sink.add_input(0);
  sink.add_input(0);
  match_length_ = 0;
}

// Number of bytes before the current position that agree with those before
// the candidate, counting the byte just completed; capped.
inline int RepeatModel::agreeing_length(const CodingState& state, uint32_t candidate) {
  const uint32_t here = state.history_pos - 1;
  const uint32_t there = candidate - 1;
  int j = 1;
  while (j < kMaxCompare && state.history_at(here - j) == state.history_at(there - j)) ++j;
  return j;
}

inline uint32_t RepeatModel::search(const CodingState& state, uint32_t entry,
                                    int& best_length) const {
  best_length = 0;
  uint32_t best_position = entry;
  uint32_t candidate = entry;
  // The table keeps 24 bits of a position; every position with those bits is
  // tried. The count bounds the loop should history_pos ever near 2^32.
  int tries = 0;
  do {
    if (candidate != 0 && state.history_pos - candidate < kHistorySize &&
        state.history_at(state.history_pos - 1) == state.history_at(candidate - 1)) {
      const int n = agreeing_length(state, candidate);
      if (n > best_length) {
        best_length = n;
        best_position = candidate;
      }
    }
    candidate += kTableEntries;
  } while (candidate < state.history_pos && ++tries < 256);
  return best_position;
}

inline void RepeatModel::byte_step(const CodingState& state) {
  const uint32_t slot = slot_of(state.last4, state.last8_hi);
  if (match_length_ > 0) {
    ++match_length_;
    // Catches a wrong last bit, which the bit step cannot see.
    if (state.history_at(match_ptr_) != state.byte1) match_length_ = 0;
    ++match_ptr_;
  }
  const uint32_t entry = read_entry(slot);
  if (!(match_length_ > 0 && entry == (match_ptr_ & kPositionMask))) {
    int best_length = 0;
    const uint32_t best_position = search(state, entry, best_length);
    if (match_length_ == 0 || match_length_ < best_length) {
      match_length_ = best_length;
      match_ptr_ = best_position;
    }
  }
  if ((match_ptr_ & kPositionMask) == 0 || state.history_pos % 4 == 0 || match_length_ > 13)
    write_entry(slot, state.history_pos & kPositionMask);
  if (match_length_ < kMinLength) match_length_ = 0;
}

}  // namespace quire
