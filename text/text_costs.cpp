#include "text/text_costs.h"

#include <algorithm>
#include <numeric>

namespace quire {

namespace {

double sum(std::span<const float> costs) { return std::accumulate(costs.begin(), costs.end(), 0.0); }

}  // namespace

TextCostCarrier::TextCostCarrier(std::vector<float> second, size_t input_start, size_t input_length,
                                 size_t expected_bytes)
    : second_(std::move(second)),
      input_start_(std::min(input_start, second_.size())),
      input_length_(std::min(input_length, second_.size() - input_start_)),
      carry_(sum(std::span(second_).first(input_start_))) {
  expanded_.reserve(expected_bytes);
}

void TextCostCarrier::symbol_done(size_t begin, size_t end) {
  double bits = carry_;
  begin = std::min(begin, input_length_);
  end = std::min(end, input_length_);
  if (begin < end) bits += sum(std::span(second_).subspan(input_start_ + begin, end - begin));
  const size_t emitted = expanded_.size() - symbol_output_;
  if (emitted == 0) {
    carry_ = bits;
    return;
  }
  const auto share = static_cast<float>(bits / static_cast<double>(emitted));
  std::fill(expanded_.begin() + static_cast<std::ptrdiff_t>(symbol_output_), expanded_.end(), share);
  symbol_output_ = expanded_.size();
  carry_ = 0.0;
}

void TextCostCarrier::expansion_done() {
  const double trailing = carry_ + sum(std::span(second_).subspan(input_start_ + input_length_));
  carry_ = 0.0;
  std::vector<float>().swap(second_);  // the restoration needs the memory more
  if (expanded_.empty()) {
    unplaced_ += trailing;
    return;
  }
  expanded_.back() = static_cast<float>(expanded_.back() + trailing);
}

void TextCostCarrier::span_copied(size_t from, size_t to, size_t length) {
  if (from >= expanded_.size()) return;
  length = std::min(length, expanded_.size() - from);
  if (document_.capacity() == 0) document_.reserve(expanded_.size());
  if (document_.size() < to + length) document_.resize(to + length, 0.0f);
  std::copy_n(expanded_.begin() + static_cast<std::ptrdiff_t>(from), length,
              document_.begin() + static_cast<std::ptrdiff_t>(to));
}

std::vector<float> TextCostCarrier::take_document(size_t document_length) {
  document_.resize(document_length, 0.0f);
  const double placed = sum(document_);
  unplaced_ += sum(expanded_) - placed;
  std::vector<float>().swap(expanded_);
  return std::move(document_);
}

}  // namespace quire
