#pragma once
// Carries the cost of every coded byte of the second stream into the
// document: a symbol's bits spread evenly over the bytes it emits (a word
// code's over its letters, an escape's onto the byte it makes stand for
// itself); a symbol that emits nothing (a capitalisation or spacing control)
// hands its bits to the next symbol that does. Remapping moves no byte, and
// the restorer's copies move the costs with the lines.
#include <cstdint>
#include <span>
#include <vector>

namespace quire {

class TextCostCarrier {
 public:
  // `second` holds the cost of every second-stream byte (released once the
  // expansion is done); the expander reads `input_length` of them from
  // `input_start` on. The bits of the bytes it does not read go with the
  // first byte it emits (the leading ones) and with the last one (the
  // trailing ones). `expected_bytes`: room for the expanded text's costs.
  TextCostCarrier(std::vector<float> second, size_t input_start, size_t input_length, size_t expected_bytes);

  void byte_emitted() { expanded_.push_back(0.0f); }
  void symbol_done(size_t begin, size_t end);
  void span_copied(size_t from, size_t to, size_t length);

  // After the expansion: the trailing bits onto the last byte emitted.
  void expansion_done();
  // After the restoration: the cost of each of the document's first
  // `document_length` bytes. The bits of expanded bytes that reach none of
  // them (bytes the restorer does not copy, or copies beyond the document)
  // are no byte's: unplaced_bits counts them.
  std::vector<float> take_document(size_t document_length);

  double unplaced_bits() const { return unplaced_; }

 private:
  std::vector<float> second_;
  size_t input_start_;
  size_t input_length_;
  double carry_ = 0.0;            // bits of symbols that emitted nothing yet
  size_t symbol_output_ = 0;      // first expanded byte of the current symbol
  std::vector<float> expanded_;   // cost of each expanded byte
  std::vector<float> document_;   // cost of each restored byte
  double unplaced_ = 0.0;
};

}  // namespace quire
