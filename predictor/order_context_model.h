#pragma once
// Hashes of the last 1..13 bytes (with the echo of phrase marks) and the
// seven general maps driven by them: four context history maps and three
// last-byte maps. They add inputs 3 to 47 of every bit.
#include <array>
#include <cstdint>

#include "components/context_history_map.h"
#include "components/last_byte_map.h"
#include "components/map_shared_state.h"
#include "predictor/coding_state.h"

namespace quire {

// order_hash[k] is built with multiplier entry k - 1.
inline constexpr std::array<uint32_t, 13> order_hash_multiplier = {257, 257, 251, 241, 239, 233, 229,
                                                                   227, 223, 211, 199, 197, 193};

constexpr bool is_echo_mark(int c) {
  return c == 0x4B || c == 0x2E || c == 0x4F || c == 0x0A || c == 0x21 || c == 0x29 || c == 0x52;
}

// Advances echo_history and order_hash with the byte just completed.
inline void advance_order_hashes(CodingState& s) {
  auto& h = s.order_hash;
  const int t = s.history_at(s.history_pos - 2);
  // A mark is echoed once, as if a zero byte followed it.
  if (is_echo_mark(t) && s.byte1 != t && s.history_at(s.history_pos - 3) != t) {
    s.echo_history = 256 * s.echo_history + static_cast<uint32_t>(t);
    for (int k = 13; k >= 1; --k) h[k] = order_hash_multiplier[k - 1] * h[k - 1];
  }
  for (int k = 13; k >= 1; --k)
    h[k] = order_hash_multiplier[k - 1] * h[k - 1] + static_cast<uint32_t>(s.byte1);
}

class OrderContextModel {
 public:
  explicit OrderContextModel(MapSharedState& shared)
      : order0_map_(shared, kOrder0MapConfig),
        low_order_map_(shared, kLowOrderMapConfig),
        high_order_map_(shared, kHighOrderMapConfig),
        order8_map_(shared, kOrder8MapConfig),
        byte_map7_(byte_map_size(shared), 14),
        byte_map9_(byte_map_size(shared), 18),
        byte_map11_(byte_map_size(shared), 20) {}

  // Back to the state of a new model.
  void reset() {
    for (ContextHistoryMap* m : {&order0_map_, &low_order_map_, &high_order_map_, &order8_map_}) m->reset();
    for (LastByteMap* m : {&byte_map7_, &byte_map9_, &byte_map11_}) m->reset();
  }

  // At the first bit of a byte: the hashes, the map contexts, echo_history.
  void byte_step(CodingState& s);

  // Adds inputs 3 to 47 (3 to 5 while no map has a context yet); returns order_hits.
  template <class Sink>
  int bit_step(Sink& mixer, const CodingState& s) {
    const int pb = s.partial_byte, b1 = s.byte1, bit = s.last_bit, j = s.bit_index;
    byte_map7_.add_byte_input(j, pb, mixer);
    byte_map9_.add_byte_input(j, pb, mixer);
    byte_map11_.add_byte_input(j, pb, mixer);
    return at_bit_position(j, [&](auto position) {
      int hits = low_order_map_.process_bit_b(mixer, pb, b1, bit, position);
      order0_map_.process_bit_a(mixer, pb, b1, bit, position);
      hits += high_order_map_.process_bit_b(mixer, pb, b1, bit, position);
      hits += order8_map_.process_bit_b(mixer, pb, b1, bit, position);
      return hits;
    });
  }

  void visit_state(StateVisitor& v) {
    for (ContextHistoryMap* m : {&order0_map_, &low_order_map_, &high_order_map_, &order8_map_}) m->visit_state(v);
    for (LastByteMap* m : {&byte_map7_, &byte_map9_, &byte_map11_}) m->visit_state(v);
  }

  // Bucket storage reused as the output buffer once decoding is over.
  ContextHistoryMap& low_order_map() { return low_order_map_; }
  const ContextHistoryMap& order0_map() const { return order0_map_; }

 private:
  static uint32_t byte_map_size(const MapSharedState& shared) {
    return static_cast<uint32_t>(ModelSizes(shared.map_size_cap).capped(131072));
  }
  static constexpr MapConfig kOrder0MapConfig = {4096, 1, 0, 26, 1};
  static constexpr MapConfig kLowOrderMapConfig = {134217728, 3, 6, 26, 1};
  static constexpr MapConfig kHighOrderMapConfig = {67108864, 2, 0, 26, 0};
  static constexpr MapConfig kOrder8MapConfig = {33554432, 1, 0, 26, 0};

  ContextHistoryMap order0_map_;
  ContextHistoryMap low_order_map_;
  ContextHistoryMap high_order_map_;
  ContextHistoryMap order8_map_;
  LastByteMap byte_map7_;
  LastByteMap byte_map9_;
  LastByteMap byte_map11_;
};

inline void OrderContextModel::byte_step(CodingState& s) {
  advance_order_hashes(s);
  const auto& h = s.order_hash;
  order0_map_.set_context_a16(0);
  low_order_map_.set_context_a16(h[3]);
  low_order_map_.set_context_a16(h[4]);
  low_order_map_.set_context_a16(h[5]);
  high_order_map_.set_context_a16(h[6]);
  high_order_map_.set_context_a16(h[13]);
  order8_map_.set_context_a16(h[8]);
  byte_map7_.update_context(h[7], s.byte1);
  byte_map9_.update_context(h[9], s.byte1);
  byte_map11_.update_context(h[11], s.byte1);
  s.echo_history = 256 * s.echo_history + static_cast<uint32_t>(s.byte1);
}

}  // namespace quire
