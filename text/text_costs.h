#pragma once
// Carries the cost of every coded byte of the second stream into the
// document, by symbol: a symbol's bits spread evenly over the bytes it emits
// (a word code's over its letters, an escape's onto the byte it makes stand
// for itself); a symbol that emits nothing (a capitalisation or spacing
// control) hands its bits to the next symbol that does. Remapping moves no
// byte, and the restorer's copies move the symbols with the lines.
//
// Only the symbols are kept through the expansion (their share of bits per
// byte and how many bytes each emitted), and the restorer's copies as spans:
// each document byte's symbol and cost are worked out once, at the end.
#include <cstdint>
#include <span>
#include <vector>

#include "text/text_observer.h"

namespace quire {

// Takes each symbol that emitted bytes, in coded order: the n-th call is the
// symbol numbered n in take_document's `of_byte`.
class CarriedSymbols {
 public:
  virtual ~CarriedSymbols() = default;
  // `bits`: its own and those of the `carried` symbols before it that emitted
  // nothing; `coded_bytes`: its own input bytes; `kind`: its first byte's.
  virtual void symbol(double bits, uint32_t coded_bytes, InputKind kind, uint32_t carried) = 0;
};

inline constexpr uint32_t kNoCarriedSymbol = UINT32_MAX;

class TextCostCarrier {
 public:
  // `second` holds the cost of every second-stream byte (released once the
  // expansion is done); the expander reads `input_length` of them from
  // `input_start` on. The bits of the bytes it does not read go with the
  // first symbol that emits (the leading ones) and with the last one (the
  // trailing ones). `symbols`, when not null, takes every symbol.
  TextCostCarrier(std::vector<float> second, size_t input_start, size_t input_length,
                  CarriedSymbols* symbols = nullptr);

  void byte_emitted() { ++emitted_now_; }
  void symbol_done(size_t begin, size_t end, InputKind kind);
  void span_copied(size_t from, size_t to, size_t length) { spans_.push_back({from, to, length}); }

  // After the expansion: the trailing bits onto the last symbol.
  void expansion_done();
  // After the restoration: the cost of each of the document's first
  // `document_length` bytes, and in `of_byte` (when not null) the number of
  // the symbol that wrote each, kNoCarriedSymbol where none did. The bits of
  // expanded bytes that reach none of them (bytes the restorer does not
  // copy, or copies beyond the document) are no byte's: unplaced_bits counts
  // them.
  std::vector<float> take_document(size_t document_length, std::vector<uint32_t>* of_byte = nullptr);

  double unplaced_bits() const { return unplaced_; }

 private:
  struct Span {
    size_t from, to, length;
  };
  struct Pending {
    double bits = 0.0;
    uint32_t coded_bytes = 0;
    InputKind kind = InputKind::kLiteral;
    uint32_t carried = 0;
  };
  void flush_pending();

  std::vector<float> second_;
  size_t input_start_;
  size_t input_length_;
  CarriedSymbols* symbols_;
  double carry_ = 0.0;      // bits of symbols that emitted nothing yet
  uint32_t carried_ = 0;    // how many
  uint32_t emitted_now_ = 0;  // bytes the current symbol emitted so far
  bool pending_set_ = false;
  Pending pending_;           // the last symbol, held back for the trailing bits
  std::vector<uint16_t> emitted_;  // per symbol: the bytes it emitted (a word is at most 255)
  std::vector<float> share_;       // per symbol: its bits per emitted byte
  std::vector<Span> spans_;        // the restorer's copies, in order
  double unplaced_ = 0.0;
};

}  // namespace quire
