#pragma once
// The mixer's two inner routines over signed 16-bit lanes, in a plain scalar
// form that defines the results and in vector forms that must match it bit
// for bit. A kernel set is chosen once (by CPU detection or explicitly) and
// held by its user as a pointer; nothing here is mutable.
#include <cstdint>
#include <span>

namespace quire {

enum class VectorPath { scalar, sse2, avx2, avx512 };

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

}  // namespace quire
