/*
 * Turns the runs of a PackedRuns into range-coded bytes and back. Both directions pass through one
 * template, code_runs, which hands each binary digit to a coder together with the adaptive chance
 * of its context. Encoder narrows its bounds by the digit it is given and returns it; Decoder
 * ignores that digit and returns the one it reads. Contexts are built from returned digits, so
 * both sides learn the same chances while the order of the calls stays the same.
 */
#include "tools/heatmap/run_coder.h"

#include <algorithm>
#include <bit>

namespace quire {

namespace {

// The chance of a 1 in 1/65536, learnt quickly at first and then at 1/32.
struct Bit {
  uint16_t p = 32768;
  uint8_t seen = 0;
  void update(uint32_t bit) {
    // Steps of 1/2, 1/4, 1/8 and 1/16, then 1/32 for good: a first 1 takes p from 32768 to 49152.
    const int shift = std::min(seen + 1, 5);
    if (seen < 4) ++seen;
    const int target = bit ? 65536 : 0;
    p = static_cast<uint16_t>(p + ((target - p) >> shift));
  }
};

class Encoder {
 public:
  uint32_t code(Bit& b, uint32_t bit) {
    // p stays below 65536 and the bounds differ in their top byte here, so mid is below high_ and
    // both digits keep at least one value, even at p = 0.
    const uint32_t mid = low_ + static_cast<uint32_t>((uint64_t{high_ - low_} * b.p) >> 16);
    if (bit) high_ = mid;
    else low_ = mid + 1;
    b.update(bit);
    while (((low_ ^ high_) & 0xFF000000u) == 0) {
      out_.push_back(static_cast<uint8_t>(high_ >> 24));
      low_ <<= 8;
      high_ = (high_ << 8) | 0xFF;
    }
    return bit;
  }
  std::vector<uint8_t> finish() {
    for (int shift = 24; shift >= 0; shift -= 8) out_.push_back(static_cast<uint8_t>(low_ >> shift));
    return std::move(out_);
  }

 private:
  uint32_t low_ = 0, high_ = 0xFFFFFFFFu;
  std::vector<uint8_t> out_;
};

class Decoder {
 public:
  explicit Decoder(std::span<const uint8_t> in) : in_(in) {
    // x_ lines up with the 32-bit bounds, so four bytes must be in before the first digit.
    for (int i = 0; i < 4; ++i) x_ = (x_ << 8) | next();
  }
  uint32_t code(Bit& b, uint32_t /*unknown*/) {
    const uint32_t mid = low_ + static_cast<uint32_t>((uint64_t{high_ - low_} * b.p) >> 16);
    const uint32_t bit = x_ <= mid ? 1 : 0;
    if (bit) high_ = mid;
    else low_ = mid + 1;
    b.update(bit);
    while (((low_ ^ high_) & 0xFF000000u) == 0) {
      low_ <<= 8;
      high_ = (high_ << 8) | 0xFF;
      x_ = (x_ << 8) | next();
    }
    return bit;
  }

 private:
  uint32_t next() { return at_ < in_.size() ? in_[at_++] : 0; }
  std::span<const uint8_t> in_;
  size_t at_ = 0;
  uint32_t low_ = 0, high_ = 0xFFFFFFFFu, x_ = 0;
};

constexpr size_t kLengths = 65;  // binary lengths 0 to 64

// Numbers in a handful of contexts: see the header for the binarisation.
class NumberModel {
 public:
  explicit NumberModel(size_t contexts)
      : lengths_(contexts * 128), top_(contexts * kLengths * 4), low_(kLengths * 64) {}

  // Codes v (the encoder's; the decoder's is ignored) and returns it.
  template <class Coder>
  uint64_t code(Coder& c, size_t context, uint64_t v) {
    // The length, seven binary digits from the top, each in the context of those before it.
    Bit* lengths = &lengths_[context * 128];
    const auto wanted = static_cast<uint32_t>(std::bit_width(v));
    uint32_t node = 1;
    for (int j = 6; j >= 0; --j) node = node * 2 + c.code(lengths[node], (wanted >> j) & 1);
    // Seven digits can spell up to 127; the cap keeps the shifts and table indices in range on
    // damaged input.
    const uint32_t length = std::min<uint32_t>(node - 128, 64);
    if (length == 0) return 0;
    uint64_t out = 1;
    node = 1;
    // The leading 1 is implied: 5 has length 3, so just the digits 0 and 1 are coded after it.
    for (uint32_t j = length - 1; j-- > 0;) {
      const uint32_t want = static_cast<uint32_t>(v >> j) & 1;
      const bool top = node < 4;
      Bit& b = top ? top_[(context * kLengths + length) * 4 + node] : low_[length * 64 + j];
      const uint32_t bit = c.code(b, want);
      if (top) node = node * 2 + bit;
      out = out << 1 | bit;
    }
    return out;
  }

 private:
  std::vector<Bit> lengths_, top_, low_;
};

constexpr size_t kForms = 5, kCodedClasses = 5, kStepClasses = 6;
// One past the real forms, which gives the first run a context of its own.
constexpr uint8_t kStartForm = 5;

size_t coded_class(uint32_t coded) { return std::min<uint32_t>(coded, 4); }
// Under 1024 steps is class 0, 3000 (12 binary digits) class 2, 16384 and up class 5.
size_t step_class(uint64_t steps) {
  return static_cast<size_t>(std::clamp<int>(std::bit_width(steps), 10, 15) - 10);
}

// The one model of both directions: the encoder reads the runs, the decoder fills them in.
template <class Coder>
void code_runs(Coder& c, PackedRuns& runs, size_t count, bool other) {
  std::vector<Bit> form_bits((kForms + 1) * 8), carried_flag(kForms);
  NumberModel carried(1), coded(kForms), length(kForms * kCodedClasses),
      steps(kForms * kCodedClasses * kStepClasses), other_steps(kLengths);
  uint8_t last_form = kStartForm;
  uint64_t last_steps = 0;
  for (size_t r = 0; r < count; ++r) {
    uint32_t node = 1;
    for (int j = 2; j >= 0; --j) node = node * 2 + c.code(form_bits[last_form * 8 + node], (runs.form[r] >> j) & 1);
    const auto form = static_cast<uint8_t>(std::min<uint32_t>(node - 8, kForms - 1));
    runs.form[r] = last_form = form;
    uint32_t carries = 0;
    if (form != 4 && c.code(carried_flag[form], runs.carried[r] > 0 ? 1 : 0))
      carries = static_cast<uint32_t>(carried.code(c, 0, uint64_t{runs.carried[r]} - 1) + 1);
    runs.carried[r] = carries;
    uint32_t bytes = form == 1 ? 1 : 0;
    if (form != 1 && form != 4) bytes = static_cast<uint32_t>(coded.code(c, form, runs.coded[r]));
    runs.coded[r] = bytes;
    const size_t shape = form * kCodedClasses + coded_class(bytes);
    // While decoding, the length is still 0 and the subtraction wraps, harmlessly, as Decoder
    // ignores the value.
    runs.length[r] = length.code(c, shape, runs.length[r] - 1) + 1;
    last_steps = runs.steps[r] = steps.code(c, shape * kStepClasses + step_class(last_steps), runs.steps[r]);
    if (other)
      runs.other_steps[r] = other_steps.code(c, static_cast<size_t>(std::bit_width(last_steps)), runs.other_steps[r]);
  }
}

}  // namespace

std::vector<uint8_t> encode_runs(const PackedRuns& runs) {
  // code_runs writes each field back, so the caller's runs are coded from a copy.
  PackedRuns copy = runs;
  const bool other = !runs.other_steps.empty();
  Encoder e;
  code_runs(e, copy, runs.form.size(), other);
  return e.finish();
}

PackedRuns decode_runs(std::span<const uint8_t> coded, size_t count, bool other) {
  PackedRuns runs;
  // Sized beforehand because code_runs reads each element as the wanted value before it fills it
  // in.
  runs.length.resize(count);
  runs.form.resize(count);
  runs.coded.resize(count);
  runs.carried.resize(count);
  runs.steps.resize(count);
  if (other) runs.other_steps.resize(count);
  Decoder d(coded);
  code_runs(d, runs, count, other);
  return runs;
}

}  // namespace quire
