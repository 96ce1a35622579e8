#pragma once
// Fixed gains and amplified copies applied to the order-context inputs, and
// the six selector contexts that pick the first-layer weight sets.
#include <algorithm>
#include <array>
#include <cstdint>

#include "predictor/coding_state.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quire {

// Gains in quarters, applied from the last entry used down to the first.
inline constexpr std::array<int, 25> input_gain = {5, 4, 4, 6, 6, 5, 5, 5, 5, 5, 6, 5, 5,
                                                   4, 4, 5, 5, 4, 7, 7, 7, 7, 7, 7, 0};

// The first layer: one weight set per selector value, six selectors per bit.
inline constexpr int kWeightSetCount = 8968;
inline constexpr int kSelectorCount = 6;

// The value of input 0, and fixed positions of the mixer input list.
inline constexpr int kConstantInputValue = 64;
inline constexpr int kRepeatInputB = 2;
inline constexpr int kByteMap9Input = 4;
inline constexpr int kByteMap11Input = 5;
inline constexpr int kInputCount = 440;
inline constexpr int kMatchCopyInput = 230;
inline constexpr int kDirectCopyInput = 236;
// Where two amplified copies of order8_map's inputs replace text_map_7's.
inline constexpr int kOrder8CopyInputA = 248;
inline constexpr int kOrder8CopyInputB = 254;

// The gains of the 24 order inputs at positions 24 to 47 in position order,
// as the stepwise rescaling below applies them once all 48 are present.
inline constexpr int kScaledOrderInputs = 24;
inline constexpr int kFirstScaledInput = 24;
inline constexpr std::array<int, kScaledOrderInputs> order_input_gain = [] {
  std::array<int, kScaledOrderInputs> g{};
  for (int k = 0; k < kScaledOrderInputs; ++k) g[k] = input_gain[kScaledOrderInputs - 1 - k];
  return g;
}();

// (x * gain) / 4, truncating, for positions 24 to 47 at once: the definition.
inline void scale_order_inputs_scalar(int16_t* x) {
  for (int k = 0; k < kScaledOrderInputs; ++k) x[k] = static_cast<int16_t>(x[k] * order_input_gain[k] / 4);
}

#if defined(__SSE2__)
// Eight lanes of the same in 16-bit arithmetic (SSE2 is part of every x86-64).
inline __m128i quarter_products(__m128i x, __m128i gain) {
  // floor(x * gain / 4) in 16 bits is bits 2..17 of the 32-bit product.
  const __m128i lo = _mm_mullo_epi16(x, gain), hi = _mm_mulhi_epi16(x, gain);
  const __m128i floor4 = _mm_or_si128(_mm_srli_epi16(lo, 2), _mm_slli_epi16(hi, 14));
  // Truncating adds one where the product is negative (x is: the gains are
  // positive) and not a multiple of 4.
  const __m128i exact = _mm_cmpeq_epi16(_mm_and_si128(lo, _mm_set1_epi16(3)), _mm_setzero_si128());
  return _mm_sub_epi16(floor4, _mm_andnot_si128(exact, _mm_srai_epi16(x, 15)));
}
#endif

inline void scale_order_inputs(int16_t* x) {
#if defined(__SSE2__)
  static constexpr std::array<int16_t, kScaledOrderInputs> gain16 = [] {
    std::array<int16_t, kScaledOrderInputs> g{};
    for (int k = 0; k < kScaledOrderInputs; ++k) g[k] = static_cast<int16_t>(order_input_gain[k]);
    return g;
  }();
  for (int k = 0; k < kScaledOrderInputs; k += 8) {
    __m128i* p = reinterpret_cast<__m128i*>(x + k);
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gain16.data() + k));
    _mm_storeu_si128(p, quarter_products(_mm_loadu_si128(p), g));
  }
#else
  scale_order_inputs_scalar(x);
#endif
}

// Rescales the order-context inputs in place; n is input_top after them.
// Returns d, which is 0 while the maps have no contexts yet.
template <class Mixer>
int apply_input_gains(Mixer& mixer) {
  const int d = (mixer.input_top() - 6) / 7;
  if constexpr (requires { mixer.inputs(); }) {
    // The usual case in one pass; input_top ends where it started.
    if (d == 6) {
      scale_order_inputs(mixer.inputs() + kFirstScaledInput);
      return d;
    }
  }
  mixer.set_input_top(3 * d + 6);
  for (int j = 4 * d - 1; j >= 0; --j) mixer.scale_input(input_gain[j]);
  return d;
}

// Copies of order8_map's inputs, amplified by 5/4, where two last-byte maps
// both predict; zeros otherwise. Three land among the order inputs, two in
// text_map_7's inputs.
struct Order8Copies {
  int16_t input35, input41, input47, input248, input254;
};

inline Order8Copies order8_copies(const int16_t* x) {
  const auto amp = [](int v) { return static_cast<int16_t>(5 * v / 4); };
  if (x[kByteMap9Input] == 0 || x[kByteMap11Input] == 0) return {0, 0, 0, 0, 0};
  return {amp(x[42]), amp(x[43]), amp(x[47]), amp(x[46]), amp(x[45])};
}

// The three copies among the order inputs.
inline void apply_order8_copies(int16_t* x, const Order8Copies& c) {
  x[35] = c.input35;
  x[41] = c.input41;
  x[47] = c.input47;
}

inline void amplify_order8_inputs(int16_t* x) {
  const Order8Copies c = order8_copies(x);
  apply_order8_copies(x, c);
  x[kOrder8CopyInputA] = c.input248;
  x[kOrder8CopyInputB] = c.input254;
}

// What the selectors read besides the coding state.
struct SelectorInputs {
  int order_hits;
  int match_length;
  int line_start_flag;
  uint32_t space_history;
  uint32_t word_char_history;
};

struct Selector {
  int value, range;
};

constexpr int selector3_group(int bit_index, int partial_byte, int hi, uint32_t space_history) {
  const int q = static_cast<int>(space_history & 0xFF);
  switch (bit_index) {
    case 0: return q & 0x0C;
    case 1: return 16 + 4 * ((q >> 2) & 1) + 8 * (partial_byte & 1);
    case 2:
    case 3: return 16 * bit_index + ((hi >> 4) & 0x0C);
    case 4: return 64 + 4 * class2_table[hi];
    default: return 80 + 4 * class2_table[hi];
  }
}

// The six selectors in the order they are added; the ranges sum to kWeightSetCount.
inline std::array<Selector, kSelectorCount> selector_contexts(const CodingState& s, const SelectorInputs& in) {
  const int bit = s.bit_index;
  const int h = 256 * in.order_hits;
  const int hi = (s.partial_byte << (8 - bit)) & 255;
  const int class2 = static_cast<int>(s.class2_history & 0xFFFF);
  const int class3 = static_cast<int>(s.class3_history & 0xFFFF);
  const int wch = static_cast<int>(in.word_char_history & 0xFF);
  const int b = (s.byte1 == 0x09 || s.byte1 == 0x20) ? 0x10 : s.byte1;
  const int s0 = in.line_start_flag + ((class3 >> 2) & 0x0E) + (class2 & 0xF0) + h;
  const int s1 = h + (class2 & 3) + 2 * (wch & 0x7E);
  const int s3 = 16 * selector3_group(bit, s.partial_byte, hi, in.space_history) + (class3 & 0x3F);
  const int s4 = bit + (((b >> bit) + hi) & 0xF0) + 8 * in.line_start_flag + std::max(h - 256, 0) +
                 (in.match_length != 0 ? 256 : 0);
  const int s5 = 256 * bit + (wch & (255 >> bit)) + hi;
  return {{{s0, 1792}, {s1, 1792}, {bit, 8}, {s3, 1536}, {s4, 1792}, {s5, 2048}}};
}

}  // namespace quire
