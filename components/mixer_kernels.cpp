/*
 * Computes dot products of 16-bit inputs and weights and trains the weights on an error, in a
 * scalar form and, where the build has SSE2, also in SSE2, AVX2 and AVX-512 forms. The CPU is
 * probed once, on first use; callers name a path, such as the widest one, and mixer_kernels
 * returns the entry with its functions. The multi-set functions run several weight arrays against
 * the same inputs, which the AVX2 and AVX-512 forms do in groups of up to six. Every kernel rounds
 * n up to a multiple of eight, so input and weight arrays must reach that far.
 */
#include "components/mixer_kernels.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace quire {

namespace {

// Rounds n up to a multiple of eight: 9 gives (9 + 7) & ~7 = 16, while 8 and 0 stay as they are.
// The lanes past n are processed like the others, so they must be readable, and in the weights
// also writable; zero inputs there add nothing to a sum.
int lanes_of(int n) { return (n + 7) & ~7; }

#if defined(__SSE2__)
// ---- SSE2: eight lanes per step (the blocks are in the header) ----

__attribute__((target("sse2"))) int32_t dot_product_sse2(const int16_t* in, const int16_t* w, int n) {
  const int lanes = lanes_of(n);
  __m128i acc = _mm_setzero_si128();
  for (int i = 0; i < lanes; i += 8) acc = dot_step(in + i, w + i, acc);
  return lane_sum(acc);
}

__attribute__((target("sse2"))) void train_weights_sse2(const int16_t* in, int16_t* w, int n, int err) {
  const int lanes = lanes_of(n);
  // Only the low 16 bits of err are kept, so it must lie in -32768..32767 to arrive unchanged. The
  // other paths narrow it in the same way.
  const __m128i e = _mm_set1_epi16(static_cast<int16_t>(err));
  for (int i = 0; i < lanes; i += 8) train_step(in + i, w + i, e);
}

// ---- AVX2: sixteen lanes per step, one eight-lane step for the rest ----

__attribute__((target("avx2"))) int32_t dot_product_avx2(const int16_t* in, const int16_t* w, int n) {
  const int lanes = lanes_of(n);
  __m256i acc = _mm256_setzero_si256();
  int i = 0;
  // As lanes is a multiple of eight, this loop leaves either nothing or exactly eight lanes, which
  // one dot_step covers.
  for (; i + 16 <= lanes; i += 16) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
    // Each pair of neighbouring products is added and shifted before it joins the sum: inputs 300,
    // 200 with weights 64, 32 give (19200 + 6400) >> 8 = 100. Shifting the total instead would
    // change results, since two pair sums of 128 give 0 + 0 here and not 1.
    acc = _mm256_add_epi32(acc, _mm256_srai_epi32(_mm256_madd_epi16(x, y), 8));
  }
  // The upper four sums are added onto the lower four, so that the eight-lane step can continue in
  // the same accumulator.
  __m128i half = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  if (i < lanes) half = dot_step(in + i, w + i, half);
  return lane_sum(half);
}

// sat16(2 * in) over sixteen lanes.
__attribute__((target("avx2"))) __m256i doubled_block(const int16_t* in) {
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  // The addition saturates, so an input of 20000 becomes 32767 instead of wrapping to a negative
  // value.
  return _mm256_adds_epi16(x, x);
}

// One training step of sixteen weights from the doubled inputs a.
__attribute__((target("avx2"))) void train_block(__m256i a, __m256i e, int16_t* w) {
  __m256i* wp = reinterpret_cast<__m256i*>(w);
  // The high half of the product is halved with rounding: input 1000 (doubled 2000) and error 500
  // give 1000000 >> 16 = 15, then (15 + 1) >> 1 = 8 to add to the weight. A zero input gives (0 +
  // 1) >> 1 = 0 and leaves the weight alone. The final addition saturates, so a weight stops at
  // the 16-bit limits.
  const __m256i d = _mm256_srai_epi16(_mm256_adds_epi16(_mm256_mulhi_epi16(a, e), _mm256_set1_epi16(1)), 1);
  _mm256_storeu_si256(wp, _mm256_adds_epi16(_mm256_loadu_si256(wp), d));
}

__attribute__((target("avx2"))) void train_weights_avx2(const int16_t* in, int16_t* w, int n, int err) {
  const int lanes = lanes_of(n);
  const __m256i e = _mm256_set1_epi16(static_cast<int16_t>(err));
  int i = 0;
  for (; i + 16 <= lanes; i += 16) train_block(doubled_block(in + i), e, w + i);
  // All lanes of e hold the same error, so its low half serves the eight-lane step as it is.
  if (i < lanes) train_step(in + i, w + i, _mm256_castsi256_si128(e));
}

// ---- Many sets per pass: the inputs are loaded once per block and the sets'
// loads overlap. Each group's size is a compile-time constant so that its
// accumulators stay in registers.

constexpr int kSetGroup = 6;

// Calls run.operator()<K>(first) for consecutive groups of the count sets.
template <class Run>
void in_set_groups(int count, const Run& run) {
  // Full groups of six come first, then one smaller group: 14 sets run as 6, 6 and 2, with first
  // at 0, 6 and 12. The switch turns the remaining count into a template argument, and a count of
  // 0 calls nothing.
  int first = 0;
  for (; count - first >= kSetGroup; first += kSetGroup) run.template operator()<kSetGroup>(first);
  switch (count - first) {
    case 5: run.template operator()<5>(first); break;
    case 4: run.template operator()<4>(first); break;
    case 3: run.template operator()<3>(first); break;
    case 2: run.template operator()<2>(first); break;
    case 1: run.template operator()<1>(first); break;
    default: break;
  }
}

#endif

// Single-set kernels applied one set after the other (the paths without a fused form).
template <DotProductFn dot>
void dot_products_each(const int16_t* in, const int16_t* const* w, int count, int n, int32_t* out) {
  // The function is a template argument, so each instantiation calls one fixed kernel and not a
  // pointer read at run time.
  for (int k = 0; k < count; ++k) out[k] = dot(in, w[k], n);
}

// Set k is trained with errs[k], and the sets are finished one after the other in list order.
template <TrainWeightsFn train>
void train_sets_each(const int16_t* in, int16_t* const* w, const int* errs, int count, int n) {
  for (int k = 0; k < count; ++k) train(in, w[k], n, errs[k]);
}

#if defined(__SSE2__)
// Accumulators of eight wrapping 32-bit sums. Held in this one type (not
// __m256i, which each 32-bit operation converts) and with the loops over the
// sets unrolled early, they stay in registers across the loop.
using Sums8 = uint32_t __attribute__((vector_size(32)));

// Same pair sum and shift as in dot_product_avx2. The elements of Sums8 are unsigned, so the
// addition wraps by definition where a signed one would be undefined on overflow.
__attribute__((target("avx2"))) Sums8 dot_block(Sums8 acc, __m256i x, __m256i y) {
  return acc + reinterpret_cast<Sums8>(_mm256_srai_epi32(_mm256_madd_epi16(x, y), 8));
}

// The unaligned load lets inputs and weight sets start at any int16_t address.
__attribute__((target("avx2"))) __m256i full_block(const int16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// An eight-lane block in the low half, the high half zero.
__attribute__((target("avx2"))) __m256i low_block(const int16_t* p) {
  // The zero-extending form is needed because a plain cast would leave the high half undefined,
  // and dot_block adds all eight of its sums.
  return _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Halves eight sums to four by adding the high half to the low one; store_sums completes the
// reduction.
__attribute__((target("avx2"))) __m128i folded(Sums8 v) {
  const __m256i a = reinterpret_cast<__m256i>(v);
  return _mm_add_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
}

// The lane sums of K <= 6 folded accumulators at once: out[k] for k < K.
// The sums past K repeat the first and are not stored.
template <int K>
__attribute__((target("avx2"))) void store_sums(const __m128i (&f)[K], int32_t* out) {
  // Indexes past K fall back to the first accumulator, so the same two rounds of horizontal adds
  // serve each K from 1 to 6 without reading beyond f.
  const auto at = [&f](int k) { return f[k < K ? k : 0]; };
  const __m128i s01 = _mm_hadd_epi32(at(0), at(1)), s23 = _mm_hadd_epi32(at(2), at(3));
  const __m128i s45 = _mm_hadd_epi32(at(4), at(5));
  alignas(16) int32_t sums[8];
  // The first round leaves two partial sums per accumulator and this second one joins them, so
  // sums[0..3] hold the totals of accumulators 0 to 3 in order. The next store puts those of 4 and
  // 5 in sums[4] and sums[5].
  _mm_store_si128(reinterpret_cast<__m128i*>(sums), _mm_hadd_epi32(s01, s23));
  _mm_store_si128(reinterpret_cast<__m128i*>(sums + 4), _mm_hadd_epi32(s45, s45));
  for (int k = 0; k < K; ++k) out[k] = sums[k];
}

// Dot products of K weight sets in one pass over the inputs, with one accumulator per set. After
// the 32-lane loop 0, 8, 16 or 24 lanes remain, so one optional step of 16 and one of 8 finish the
// job: n = 50 gives 56 lanes, taken as 32 + 16 + 8.
struct Avx2Dots {
  template <int K>
  __attribute__((target("avx2"))) static void run(const int16_t* in, const int16_t* const* w, int n,
                                                  int32_t* out) {
    const int lanes = lanes_of(n);
    Sums8 acc[K] = {};
    int i = 0;
    // Two blocks per step: half the loop overhead.
    for (; i + 32 <= lanes; i += 32) {
      const __m256i x0 = full_block(in + i), x1 = full_block(in + i + 16);
#pragma GCC unroll 6
      for (int k = 0; k < K; ++k)
        acc[k] = dot_block(dot_block(acc[k], x0, full_block(w[k] + i)), x1, full_block(w[k] + i + 16));
    }
    if (i + 16 <= lanes) {
      const __m256i x = full_block(in + i);
#pragma GCC unroll 6
      for (int k = 0; k < K; ++k) acc[k] = dot_block(acc[k], x, full_block(w[k] + i));
      i += 16;
    }
    if (i < lanes) {
      // Zero upper input lanes add nothing, whatever the weights there.
      const __m256i x = low_block(in + i);
#pragma GCC unroll 6
      for (int k = 0; k < K; ++k) acc[k] = dot_block(acc[k], x, low_block(w[k] + i));
    }
    __m128i f[K];
#pragma GCC unroll 6
    for (int k = 0; k < K; ++k) f[k] = folded(acc[k]);
    store_sums<K>(f, out);
  }
};

// Trains K weight sets in one pass, splitting the lanes as Avx2Dots does. Each set has its own
// error, and the weight sets must not overlap the inputs, which are read while weights are being
// stored.
struct Avx2Train {
  template <int K>
  __attribute__((target("avx2"))) static void run(const int16_t* in, int16_t* const* w, const int* errs,
                                                  int n) {
    const int lanes = lanes_of(n);
    // Local copies: the stores below could otherwise alias the pointer array.
    int16_t* set[K];
    for (int k = 0; k < K; ++k) set[k] = w[k];
    __m256i e[K];
    for (int k = 0; k < K; ++k) e[k] = _mm256_set1_epi16(static_cast<int16_t>(errs[k]));
    int i = 0;
    // Two blocks per step: half the loop overhead.
    for (; i + 32 <= lanes; i += 32) {
      // The doubled inputs do not depend on the error, so they are computed once and shared by all
      // K sets.
      const __m256i a0 = doubled_block(in + i), a1 = doubled_block(in + i + 16);
      for (int k = 0; k < K; ++k) {
        train_block(a0, e[k], set[k] + i);
        train_block(a1, e[k], set[k] + i + 16);
      }
    }
    if (i + 16 <= lanes) {
      const __m256i a = doubled_block(in + i);
      for (int k = 0; k < K; ++k) train_block(a, e[k], set[k] + i);
      i += 16;
    }
    if (i < lanes)
      for (int k = 0; k < K; ++k) train_step(in + i, set[k] + i, _mm256_castsi256_si128(e[k]));
  }
};

__attribute__((target("avx2"))) void dot_products_avx2(const int16_t* in, const int16_t* const* w, int count,
                                                       int n, int32_t* out) {
  // The weight pointers and the outputs advance together by first, so out[k] belongs to w[k]
  // across group borders.
  in_set_groups(count, [&]<int K>(int first) { Avx2Dots::run<K>(in, w + first, n, out + first); });
}

__attribute__((target("avx2"))) void train_weight_sets_avx2(const int16_t* in, int16_t* const* w,
                                                            const int* errs, int count, int n) {
  in_set_groups(count, [&]<int K>(int first) { Avx2Train::run<K>(in, w + first, errs + first, n); });
}

// ---- AVX-512BW: thirty-two lanes per step, the rest under a lane mask ----

__attribute__((target("avx512f,avx512bw"))) __mmask32 tail_mask(int lanes) {
  // Sets the lowest lanes bits: 8 gives 0xFF and 24 gives 0xFFFFFF. The argument must be below 32,
  // as shifting a 32-bit value by 32 is undefined; callers pass what is left after their 32-lane
  // loop, which is 8, 16 or 24.
  return static_cast<__mmask32>((1u << lanes) - 1u);
}

// The masked forms of the shift and the extraction stand in for the plain
// ones, whose "undefined" source operand trips the compiler's uninitialized
// warnings; with a full mask they are the same instruction.
__attribute__((target("avx512f,avx512bw"))) __m512i shifted_pair_sums(__m512i x, __m512i y) {
  return _mm512_maskz_srai_epi32(static_cast<__mmask16>(0xFFFF), _mm512_madd_epi16(x, y), 8);
}

// Folds sixteen sums to eight, then to four, and leaves the rest to lane_sum. The additions wrap,
// so the order of folding cannot change the result.
__attribute__((target("avx512f,avx512bw"))) int32_t horizontal_sum(__m512i acc) {
  const __m256i low = _mm512_maskz_extracti64x4_epi64(static_cast<__mmask8>(0xF), acc, 0);
  const __m256i high = _mm512_maskz_extracti64x4_epi64(static_cast<__mmask8>(0xF), acc, 1);
  const __m256i quad = _mm256_add_epi32(low, high);
  return lane_sum(_mm_add_epi32(_mm256_castsi256_si128(quad), _mm256_extracti128_si256(quad, 1)));
}

__attribute__((target("avx512f,avx512bw"))) int32_t dot_product_avx512(const int16_t* in,
                                                                       const int16_t* w, int n) {
  const int lanes = lanes_of(n);
  __m512i acc = _mm512_setzero_si512();
  int i = 0;
  for (; i + 32 <= lanes; i += 32) {
    acc = _mm512_add_epi32(acc, shifted_pair_sums(_mm512_loadu_si512(in + i), _mm512_loadu_si512(w + i)));
  }
  if (i < lanes) {
    // Masked-off lanes are loaded as zero and their memory is not accessed, so nothing beyond the
    // rounded-up length is touched and the extra lanes add zero.
    const __mmask32 m = tail_mask(lanes - i);
    acc = _mm512_add_epi32(acc, shifted_pair_sums(_mm512_maskz_loadu_epi16(m, in + i),
                                                  _mm512_maskz_loadu_epi16(m, w + i)));
  }
  return horizontal_sum(acc);
}

// The arithmetic of doubled_block and train_block on thirty-two lanes, returning the new weights
// so that the caller can choose a full or a masked store.
__attribute__((target("avx512f,avx512bw"))) __m512i trained(__m512i x, __m512i w, __m512i e) {
  const __m512i b = _mm512_mulhi_epi16(_mm512_adds_epi16(x, x), e);
  const __m512i d = _mm512_srai_epi16(_mm512_adds_epi16(b, _mm512_set1_epi16(1)), 1);
  return _mm512_adds_epi16(w, d);
}

__attribute__((target("avx512f,avx512bw"))) void train_weights_avx512(const int16_t* in, int16_t* w,
                                                                      int n, int err) {
  const int lanes = lanes_of(n);
  const __m512i e = _mm512_set1_epi16(static_cast<int16_t>(err));
  int i = 0;
  for (; i + 32 <= lanes; i += 32) {
    const __m512i x = _mm512_loadu_si512(in + i);
    _mm512_storeu_si512(w + i, trained(x, _mm512_loadu_si512(w + i), e));
  }
  if (i < lanes) {
    const __mmask32 m = tail_mask(lanes - i);
    const __m512i x = _mm512_maskz_loadu_epi16(m, in + i);
    const __m512i y = _mm512_maskz_loadu_epi16(m, w + i);
    // The store must be masked too: y holds zeros in the lanes beyond the mask, and a full store
    // would write them over whatever follows the weights.
    _mm512_mask_storeu_epi16(w + i, m, trained(x, y, e));
  }
}

using Sums16 = uint32_t __attribute__((vector_size(64)));

__attribute__((target("avx512f,avx512bw"))) Sums16 dot_block(Sums16 acc, __m512i x, __m512i y) {
  return acc + reinterpret_cast<Sums16>(shifted_pair_sums(x, y));
}

// Brings sixteen sums down to eight and passes them to the Sums8 overload, so both widths end in
// the same store_sums.
__attribute__((target("avx512f,avx512bw"))) __m128i folded(Sums16 v) {
  const __m512i a = reinterpret_cast<__m512i>(v);
  const __m256i low = _mm512_maskz_extracti64x4_epi64(static_cast<__mmask8>(0xF), a, 0);
  const __m256i high = _mm512_maskz_extracti64x4_epi64(static_cast<__mmask8>(0xF), a, 1);
  return folded(reinterpret_cast<Sums8>(_mm256_add_epi32(low, high)));
}

// The AVX-512 counterpart of Avx2Dots. A single masked step takes whatever the 32-lane loop
// leaves, so no narrower blocks are needed.
struct Avx512Dots {
  template <int K>
  __attribute__((target("avx512f,avx512bw"))) static void run(const int16_t* in, const int16_t* const* w,
                                                              int n, int32_t* out) {
    const int lanes = lanes_of(n);
    Sums16 acc[K] = {};
    int i = 0;
    for (; i + 32 <= lanes; i += 32) {
      const __m512i x = _mm512_loadu_si512(in + i);
#pragma GCC unroll 6
      for (int k = 0; k < K; ++k) acc[k] = dot_block(acc[k], x, _mm512_loadu_si512(w[k] + i));
    }
    if (i < lanes) {
      const __mmask32 m = tail_mask(lanes - i);
      const __m512i x = _mm512_maskz_loadu_epi16(m, in + i);
#pragma GCC unroll 6
      for (int k = 0; k < K; ++k) acc[k] = dot_block(acc[k], x, _mm512_maskz_loadu_epi16(m, w[k] + i));
    }
    __m128i f[K];
#pragma GCC unroll 6
    for (int k = 0; k < K; ++k) f[k] = folded(acc[k]);
    store_sums<K>(f, out);
  }
};

// The AVX-512 counterpart of Avx2Train: the inputs are loaded once per block, and each set's
// weights are loaded, trained with that set's error and stored in turn.
struct Avx512Train {
  template <int K>
  __attribute__((target("avx512f,avx512bw"))) static void run(const int16_t* in, int16_t* const* w,
                                                              const int* errs, int n) {
    const int lanes = lanes_of(n);
    // Local copies: the stores below could otherwise alias the pointer array.
    int16_t* set[K];
    for (int k = 0; k < K; ++k) set[k] = w[k];
    __m512i e[K];
    for (int k = 0; k < K; ++k) e[k] = _mm512_set1_epi16(static_cast<int16_t>(errs[k]));
    int i = 0;
    for (; i + 32 <= lanes; i += 32) {
      const __m512i x = _mm512_loadu_si512(in + i);
      for (int k = 0; k < K; ++k)
        _mm512_storeu_si512(set[k] + i, trained(x, _mm512_loadu_si512(set[k] + i), e[k]));
    }
    if (i < lanes) {
      const __mmask32 m = tail_mask(lanes - i);
      const __m512i x = _mm512_maskz_loadu_epi16(m, in + i);
      for (int k = 0; k < K; ++k)
        _mm512_mask_storeu_epi16(set[k] + i, m, trained(x, _mm512_maskz_loadu_epi16(m, set[k] + i), e[k]));
    }
  }
};

__attribute__((target("avx512f,avx512bw"))) void dot_products_avx512(const int16_t* in,
                                                                     const int16_t* const* w, int count,
                                                                     int n, int32_t* out) {
  in_set_groups(count, [&]<int K>(int first) { Avx512Dots::run<K>(in, w + first, n, out + first); });
}

__attribute__((target("avx512f,avx512bw"))) void train_weight_sets_avx512(const int16_t* in,
                                                                          int16_t* const* w,
                                                                          const int* errs, int count,
                                                                          int n) {
  in_set_groups(count, [&]<int K>(int first) { Avx512Train::run<K>(in, w + first, errs + first, n); });
}

#endif

// The paths built here, in VectorPath order.
constexpr MixerKernels kKernels[] = {
    {VectorPath::scalar, dot_product_scalar, train_weights_scalar, dot_products_scalar,
     train_weight_sets_scalar},
#if defined(__SSE2__)
    {VectorPath::sse2, dot_product_sse2, train_weights_sse2, dot_products_each<dot_product_sse2>,
     train_sets_each<train_weights_sse2>},
    {VectorPath::avx2, dot_product_avx2, train_weights_avx2, dot_products_avx2, train_weight_sets_avx2},
    {VectorPath::avx512, dot_product_avx512, train_weights_avx512, dot_products_avx512,
     train_weight_sets_avx512},
#endif
};

// Indexed by the numeric value of VectorPath, so the order must follow the enumeration.
constexpr std::array<const char*, 4> kPathNames = {"scalar", "sse2", "avx2", "avx512"};

// Tells whether this CPU can run a path. Builds without SSE2 contain the scalar path alone and
// accept no other.
bool cpu_has(VectorPath path) {
#if defined(__SSE2__)
  // Fills in the feature data that the checks below read, which matters if this runs before the
  // program's constructors.
  __builtin_cpu_init();
  switch (path) {
    case VectorPath::scalar: return true;
    case VectorPath::sse2: return __builtin_cpu_supports("sse2");
    case VectorPath::avx2: return __builtin_cpu_supports("avx2");
    case VectorPath::avx512:
      // Both features are required: the 16-bit multiplies, saturating adds and masked 16-bit loads
      // and stores belong to AVX-512BW, the 32-bit operations to AVX-512F.
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  }
  return false;
#else
  return path == VectorPath::scalar;
#endif
}

// The usable paths, narrowest first. Only the first count entries of paths are meaningful; names
// holds the same paths as text, separated by single spaces.
struct PathList {
  std::array<VectorPath, 4> paths{};
  size_t count = 0;
  std::string names;
};

// Builds the list on the first call and keeps it for the rest of the program. The initialization
// of a local static is thread-safe, and the views and strings handed out below rely on the list
// staying unchanged.
const PathList& detected_paths() {
  static const PathList list = [] {
    PathList l;
    for (const MixerKernels& k : kKernels) {
      if (!cpu_has(k.path)) continue;
      l.paths[l.count++] = k.path;
      if (!l.names.empty()) l.names += ' ';
      l.names += kPathNames[static_cast<size_t>(k.path)];
    }
    return l;
  }();
  return list;
}

}  // namespace

int32_t dot_product_scalar(const int16_t* inputs, const int16_t* weights, int n) {
  const int lanes = lanes_of(n);
  // Unsigned, so that the sum wraps modulo 2^32 like the vector additions and does not overflow a
  // signed type.
  uint32_t sum = 0;
  for (int i = 0; i < lanes; i += 2) sum += static_cast<uint32_t>(pair_product(inputs + i, weights + i));
  return static_cast<int32_t>(sum);
}

void train_weights_scalar(const int16_t* inputs, int16_t* weights, int n, int err) {
  const int lanes = lanes_of(n);
  // Narrowed to 16 bits first, as the vector paths do when they broadcast the error.
  const int32_t e = static_cast<int16_t>(err);
  for (int i = 0; i < lanes; ++i) weights[i] = trained_weight(inputs[i], weights[i], e);
}

void dot_products_scalar(const int16_t* inputs, const int16_t* const* weights, int count, int n,
                         int32_t* out) {
  dot_products_each<dot_product_scalar>(inputs, weights, count, n, out);
}

void train_weight_sets_scalar(const int16_t* inputs, int16_t* const* weights, const int* errs, int count,
                              int n) {
  train_sets_each<train_weights_scalar>(inputs, weights, errs, count, n);
}

VectorPath widest_vector_path() {
  const PathList& l = detected_paths();
  // The scalar path is accepted on every CPU, so count is at least 1 and the index cannot fall
  // below zero. The table runs from narrow to wide, which makes the last entry the widest.
  return l.paths[l.count - 1];
}

bool vector_path_supported(VectorPath path) {
  const PathList& l = detected_paths();
  // The search stops at count because the entries behind it are only value-initialized and stand
  // for no detected path.
  return std::find(l.paths.begin(), l.paths.begin() + l.count, path) != l.paths.begin() + l.count;
}

const MixerKernels& mixer_kernels(VectorPath path) {
  // An entry in the table shows only that the path was built; running it on a CPU without the
  // instructions would stop the program, hence the check before anything is handed out.
  if (!vector_path_supported(path))
    throw std::invalid_argument(std::string("vector path not supported here: ") + vector_path_name(path));
  // Direct indexing depends on kKernels having its entries in VectorPath order without gaps.
  return kKernels[static_cast<size_t>(path)];
}

// Works for paths this CPU lacks as well, which the error message in mixer_kernels needs. The path
// must be one of the four enumerators, as the index is not checked.
const char* vector_path_name(VectorPath path) { return kPathNames[static_cast<size_t>(path)]; }

// The span points into the static list, so it stays valid and callers need not copy it.
std::span<const VectorPath> available_vector_paths() {
  const PathList& l = detected_paths();
  return {l.paths.data(), l.count};
}

const char* available_vector_path_names() { return detected_paths().names.c_str(); }

}  // namespace quire
