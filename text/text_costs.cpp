#include "text/text_costs.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace quire {

namespace {

double sum(std::span<const float> costs) { return std::accumulate(costs.begin(), costs.end(), 0.0); }

// A position among the symbols' expanded bytes: symbol `symbol` starts at
// expanded byte `start`. Moving it costs one step per symbol passed.
struct SymbolCursor {
  size_t symbol = 0;
  size_t start = 0;

  // Onto the symbol holding expanded byte `pos`; false past the last.
  bool seek(std::span<const uint16_t> emitted, size_t pos) {
    while (symbol > 0 && pos < start) start -= emitted[--symbol];
    while (symbol < emitted.size() && pos >= start + emitted[symbol]) start += emitted[symbol++];
    return symbol < emitted.size();
  }
};

}  // namespace

TextCostCarrier::TextCostCarrier(std::vector<float> second, size_t input_start, size_t input_length,
                                 CarriedSymbols* symbols)
    : second_(std::move(second)),
      input_start_(std::min(input_start, second_.size())),
      input_length_(std::min(input_length, second_.size() - input_start_)),
      symbols_(symbols),
      carry_(sum(std::span(second_).first(input_start_))) {
  // A symbol takes one input byte at least. Reserved, not touched: the pages
  // beyond the symbols there are take no memory.
  emitted_.reserve(input_length_ + 1);
  share_.reserve(input_length_ + 1);
}

void TextCostCarrier::symbol_done(size_t begin, size_t end, InputKind kind) {
  double bits = carry_;
  begin = std::min(begin, input_length_);
  end = std::min(end, input_length_);
  if (begin < end) bits += sum(std::span(second_).subspan(input_start_ + begin, end - begin));
  if (emitted_now_ == 0) {
    carry_ = bits;
    ++carried_;
    return;
  }
  flush_pending();
  pending_ = {bits, static_cast<uint32_t>(end - begin), kind, carried_};
  pending_set_ = true;
  emitted_.push_back(static_cast<uint16_t>(emitted_now_));
  emitted_now_ = 0;
  carry_ = 0.0;
  carried_ = 0;
}

void TextCostCarrier::flush_pending() {
  if (!pending_set_) return;
  share_.push_back(static_cast<float>(pending_.bits / static_cast<double>(emitted_[share_.size()])));
  if (symbols_ != nullptr) symbols_->symbol(pending_.bits, pending_.coded_bytes, pending_.kind, pending_.carried);
  pending_set_ = false;
}

void TextCostCarrier::expansion_done() {
  const double trailing = carry_ + sum(std::span(second_).subspan(input_start_ + input_length_));
  carry_ = 0.0;
  std::vector<float>().swap(second_);  // the restoration needs the memory more
  if (pending_set_) pending_.bits += trailing;
  else unplaced_ += trailing;
  flush_pending();
}

std::vector<float> TextCostCarrier::take_document(size_t document_length, std::vector<uint32_t>* of_byte) {
  std::vector<float> costs(document_length, 0.0f);
  if (of_byte != nullptr) of_byte->assign(document_length, kNoCarriedSymbol);
  // The restorer reads the main part and the moved lines each in order: a
  // cursor for each, the nearer one taking a span, keeps every step short.
  SymbolCursor cursors[2];
  double placed = 0.0;
  for (const Span& span : spans_) {
    if (span.to >= document_length) continue;
    const size_t length = std::min(span.length, document_length - span.to);
    const auto distance = [&](const SymbolCursor& c) {
      return c.start > span.from ? c.start - span.from : span.from - c.start;
    };
    SymbolCursor& cursor = distance(cursors[0]) <= distance(cursors[1]) ? cursors[0] : cursors[1];
    for (size_t i = 0; i < length && cursor.seek(emitted_, span.from + i); ++i) {
      costs[span.to + i] = share_[cursor.symbol];
      placed += share_[cursor.symbol];
      if (of_byte != nullptr) (*of_byte)[span.to + i] = static_cast<uint32_t>(cursor.symbol);
    }
  }
  double expanded = 0.0;
  for (size_t s = 0; s < share_.size(); ++s) expanded += static_cast<double>(share_[s]) * emitted_[s];
  // Float shares: what rounding leaves over is no unplaced text.
  unplaced_ += std::max(0.0, expanded - placed);
  std::vector<uint16_t>().swap(emitted_);
  std::vector<float>().swap(share_);
  std::vector<Span>().swap(spans_);
  return costs;
}

}  // namespace quire
