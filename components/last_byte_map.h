#pragma once
// Remembers, per hashed context set once per byte, the byte that followed the
// context last time and how often it followed in a row. While the bits of the
// current byte agree with that byte it predicts the next bit, with a strength
// growing with the logarithm of the count.
#include <cstdint>

#include "coding/numeric.h"
#include "components/zeroed_buffer.h"

namespace quire {

class LastByteMap {
 public:
  struct Element {
    uint16_t check;     // check value of the owning context
    uint8_t count;      // 0 = empty; even = only last_byte has followed
    uint8_t last_byte;  // the byte that followed the context last time
  };
  static_assert(sizeof(Element) == 4);
  static constexpr int kProbeRun = 7;  // positions q .. q+6 of one probe run

  // size_bytes / 4 hashed positions (a power of two), plus the overhang of the
  // last probe run; weight is the input weight.
  LastByteMap(uint32_t size_bytes, int weight);
  // Back to the state of a new map.
  void reset();

  // Position of the element of hash h, created if needed, moved to the front of its run.
  uint32_t find_element(uint32_t h);
  // Once per byte, at bit 0: record byte1 (the byte just completed) in the
  // current element, then make the element of the new context hash h current.
  void update_context(uint32_t h, int byte1);
  // Once per bit: the input predicting the next bit from the current element.
  template <class Sink>
  void add_byte_input(int bit_index, int partial_byte, Sink& mixer) const {
    mixer.add_input(byte_input(bit_index, partial_byte));
  }
  // The value add_byte_input adds.
  int byte_input(int bit_index, int partial_byte) const;

  void visit_state(StateVisitor& v) {
    v.zeroed_bytes(storage_.data(), storage_.size());
    v.field(current_, 0u, static_cast<uint32_t>(storage_.size() / sizeof(Element) - 1));
  }

  uint32_t element_mask() const { return element_mask_; }
  int byte_weight() const { return byte_weight_; }
  uint32_t current() const { return current_; }
  const Element& element(uint32_t pos) const { return elements_[pos]; }
  Element& element(uint32_t pos) { return elements_[pos]; }

 private:
  ZeroedBuffer storage_;
  Element* elements_;
  uint32_t element_mask_;
  int byte_weight_;
  uint32_t current_ = 0;
};

inline int LastByteMap::byte_input(int bit_index, int partial_byte) const {
  const Element& e = elements_[current_];
  const int r = e.last_byte;
  if (((r + 256) >> (8 - bit_index)) != partial_byte) return 0;
  const int n = e.count;
  const int w = (n & 1) != 0 ? byte_weight_ / 2 : byte_weight_;
  const int magnitude = log16[n + 1] * w;
  return ((r >> (7 - bit_index)) & 1) != 0 ? magnitude : -magnitude;
}

}  // namespace quire
