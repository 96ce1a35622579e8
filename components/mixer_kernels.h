#pragma once
// The mixer's two inner routines over signed 16-bit lanes, in a plain scalar
// form that defines the results and in vector forms that must match it bit
// for bit. A kernel set is chosen once (by CPU detection or explicitly) and
// held by its user as a pointer; nothing here is mutable.
#include <cstdint>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quire {

#if defined(__SSE2__)
// Eight lanes in baseline (SSE2) instructions: the blocks every path ends
// with, and the second layer's whole set, which its user inlines.
inline int32_t lane_sum(__m128i acc) {
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(acc);
}

inline __m128i dot_step(const int16_t* in, const int16_t* w, __m128i acc) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
  return _mm_add_epi32(acc, _mm_srai_epi32(_mm_madd_epi16(x, y), 8));
}

inline void train_step(const int16_t* in, int16_t* w, __m128i e) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  __m128i* wp = reinterpret_cast<__m128i*>(w);
  const __m128i b = _mm_mulhi_epi16(_mm_adds_epi16(x, x), e);
  const __m128i d = _mm_srai_epi16(_mm_adds_epi16(b, _mm_set1_epi16(1)), 1);
  _mm_storeu_si128(wp, _mm_adds_epi16(_mm_loadu_si128(wp), d));
}

// dot_product and train_weights for n = 8 exactly.
inline int32_t dot_product_8(const int16_t* in, const int16_t* w) {
  return lane_sum(dot_step(in, w, _mm_setzero_si128()));
}
inline void train_weights_8(const int16_t* in, int16_t* w, int err) {
  train_step(in, w, _mm_set1_epi16(static_cast<int16_t>(err)));
}
#endif

enum class VectorPath { scalar, sse2, avx2, avx512 };

// The scalar definition, one pair of a dot product and one weight of a
// training step at a time; the kernels below do the same over whole lists.
inline int32_t pair_product(const int16_t* in, const int16_t* w) {
  const uint32_t pair = static_cast<uint32_t>(in[0] * w[0]) + static_cast<uint32_t>(in[1] * w[1]);
  return static_cast<int32_t>(pair) >> 8;
}
inline int16_t saturated16(int32_t v) {
  return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
}
// e: the low 16 bits of the error, as a signed value.
inline int16_t trained_weight(int16_t in, int16_t w, int32_t e) {
  const int32_t a = saturated16(2 * in);
  const int32_t b = (a * e) >> 16;
  const int32_t d = saturated16(b + 1) >> 1;
  return saturated16(w + d);
}

// Sum over the pairs j < n'/2 (n' = n rounded up to 8) of
// (in[2j]*w[2j] + in[2j+1]*w[2j+1], wrapping in 32 bits) >> 8, wrapping in 32 bits.
using DotProductFn = int32_t (*)(const int16_t* inputs, const int16_t* weights, int n);
// For each lane i < n': w[i] = sat16(w[i] + (sat16(hi16(sat16(2*in[i]) * e) + 1) >> 1)),
// e = the low 16 bits of err.
using TrainWeightsFn = void (*)(const int16_t* inputs, int16_t* weights, int n, int err);

// Many weight sets against one input list in one pass, so that the inputs are
// read once and the sets' loads overlap:
// out[k] = dot_product(inputs, weights[k], n) for k < count.
using DotProductsFn = void (*)(const int16_t* inputs, const int16_t* const* weights, int count, int n,
                               int32_t* out);
// train_weights(inputs, weights[k], n, errs[k]) for k < count; the sets must not overlap.
using TrainWeightSetsFn = void (*)(const int16_t* inputs, int16_t* const* weights, const int* errs,
                                   int count, int n);

struct MixerKernels {
  VectorPath path;
  DotProductFn dot_product;
  TrainWeightsFn train_weights;
  DotProductsFn dot_products;
  TrainWeightSetsFn train_weight_sets;
};

// Widest path this processor and operating system can run (detected once per call).
VectorPath widest_vector_path();
// True when the processor can run the path.
bool vector_path_supported(VectorPath path);
// Kernels of a path; throws std::invalid_argument when the processor lacks it.
const MixerKernels& mixer_kernels(VectorPath path);
// Short lower-case name of a path ("scalar", "sse2", "avx2", "avx512").
const char* vector_path_name(VectorPath path);
// The paths this processor can run, narrowest first.
std::span<const VectorPath> available_vector_paths();
// Their names joined by spaces, e.g. "scalar sse2 avx2 avx512".
const char* available_vector_path_names();

// The defining scalar routines, usable directly by tests.
int32_t dot_product_scalar(const int16_t* inputs, const int16_t* weights, int n);
void train_weights_scalar(const int16_t* inputs, int16_t* weights, int n, int err);
void dot_products_scalar(const int16_t* inputs, const int16_t* const* weights, int count, int n, int32_t* out);
void train_weight_sets_scalar(const int16_t* inputs, int16_t* const* weights, const int* errs, int count,
                              int n);

#if !defined(__SSE2__)
// Elsewhere the eight-lane forms are the scalar ones.
inline int32_t dot_product_8(const int16_t* in, const int16_t* w) { return dot_product_scalar(in, w, 8); }
inline void train_weights_8(const int16_t* in, int16_t* w, int err) { train_weights_scalar(in, w, 8, err); }
#endif

}  // namespace quire
