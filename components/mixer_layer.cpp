/*
 * Turns a list of 16-bit inputs into a 12-bit probability for the next bit, and corrects the
 * weights once that bit is known. mix() pads the inputs, resolves the selected sets to pointers,
 * takes their dot products and passes them to finish_mix(), which trains the second layer on its
 * old inputs before refilling it. train() then works from what was left behind: set_pointers_,
 * selector_outputs_ and the inputs. plan_training(), Columns and mix_sums() cut the same path into
 * column ranges and rejoin it in finish_mix().
 */
#include "components/mixer_layer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "coding/numeric.h"

namespace quire {

namespace {

// to is a power of two.
int round_up(int n, int to) { return (n + to - 1) & -to; }

// train() and mix() treat every selector in whole vectors of kMaxSelectors lanes.
int checked_selector_count(int n, int most) {
  // Runs while selector_count_ is initialised, ahead of the vectors sized by the count, so a
  // negative count never becomes a huge size_t.
  if (n < 0 || n > most) throw std::invalid_argument("selector count");
  return n;
}

// 32-bit wrapping product, as the fixed-point format defines it.
int32_t wrapping_product(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

constexpr int kSecondLayerWeight = 16383;

#if defined(__SSE2__)
// Four unsigned bytes as four 32-bit lanes.
__m128i widened_bytes(const uint8_t* p) {
  int32_t four;
  std::memcpy(&four, p, sizeof four);
  // Interleaving with zero twice widens each byte to 16 and then 32 bits without sign, so 200
  // stays 200.
  const __m128i zero = _mm_setzero_si128();
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero);
}

// Selectors first..first+3 at once: their errors (target - output) * rate / 2,
// clamped to 16 bits, into errors; returns a bit per selector whose error lies
// outside its dead zone.
int selector_errors(int target, const int* outputs, const MixerParams& params, int first, int* errors) {
  const __m128i diff = _mm_sub_epi32(_mm_set1_epi32(target),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(outputs + first)));
  // |diff| < 4096 and the rate's upper half is zero: one 16-bit product per lane, exact.
  const __m128i product = _mm_madd_epi16(diff, widened_bytes(params.layer_rate.data() + first));
  // Halved truncating toward zero.
  const __m128i err = _mm_srai_epi32(_mm_add_epi32(product, _mm_srli_epi32(product, 31)), 1);
  // The pack saturates to 16 bits; pairing each value with itself and shifting right by 16
  // sign-extends it back to an int. With difference 4095 and rate 26 the error 53235 is stored as
  // 32767.
  const __m128i clamped = _mm_packs_epi32(err, err);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(errors + first),
                   _mm_srai_epi32(_mm_unpacklo_epi16(clamped, clamped), 16));
  // Absolute value by sign mask: xor and subtract negate only the negative lanes. It is taken from
  // the unclamped error.
  const __m128i sign = _mm_srai_epi32(err, 31);
  const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(err, sign), sign);
  const __m128i zone = _mm_slli_epi32(widened_bytes(params.layer_threshold.data() + first), 4);
  // The comparison marks lanes inside the zone, so the mask is inverted and cut to four bits. An
  // error equal to the limit counts as outside: threshold 4 gives 64, so 64 trains and 63 does
  // not.
  return ~_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(zone, magnitude))) & 15;
}

// Selectors first..first+3: (multiplier * dot product) >> 11, the products
// wrapping in 32 bits.
__m128i scaled_dots(const int32_t* dots, const MixerParams& params, int first) {
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dots + first));
  const __m128i m = widened_bytes(params.layer_multiplier.data() + first);
  // The low halves of the 64-bit products of lanes 0, 2 and of lanes 1, 3.
  const __m128i even = _mm_mul_epu32(d, m);
  // _mm_mul_epu32 reads only lanes 0 and 2, so lanes 1 and 3 are shifted down first. Its unsigned
  // product is usable for negative dot products because the low 32 bits are the same either way.
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(d, 32), _mm_srli_epi64(m, 32));
  const __m128i product = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                             _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
  return _mm_srai_epi32(product, 11);
}

// The low 16 bits of eight 32-bit lanes.
__m128i low_halves(__m128i a, __m128i b) {
  // Sign-extending the low half first keeps the pack from saturating, so the result equals a cast
  // to int16_t: 40000 becomes -25536, not 32767.
  return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
}
#else
// The same, one selector at a time.
int selector_errors(int target, const int* outputs, const MixerParams& params, int first, int* errors) {
  int keep = 0;
  for (int i = first; i < first + 4; ++i) {
    const int err = (target - outputs[i]) * params.layer_rate[i] / 2;
    errors[i] = std::clamp(err, INT16_MIN, INT16_MAX);
    // Tests the unclamped error, as the vector form does; the bit position counts from first, not
    // from selector 0.
    keep |= static_cast<int>(std::abs(err) >= params.layer_threshold[i] << 4) << (i - first);
  }
  return keep;
}
#endif

}  // namespace

void MixerParams::activate_set(int set) {
  // set must be 1 or 2: set 2 copies bytes 16..23, and a larger one would read past the 24
  // entries. The later sets themselves stay unchanged.
  const size_t from = static_cast<size_t>(set) * 8;
  for (std::array<uint8_t, 24>* group : {&layer_multiplier, &layer_rate, &layer_threshold})
    std::memcpy(group->data(), group->data() + from, 8);
}

// Members are initialised in declaration order, which puts input_storage_ before the inputs_
// pointer into it. For 33 inputs the capacity is 40, the stride 64 and the block 32 lanes; for 20
// they are 24, 32 and 8.
MixerLayer::MixerLayer(int input_count, int weight_set_count, int selector_count, int initial_weight,
                       VectorPath path)
    : input_capacity_((input_count + 7) & ~7),
      weight_set_count_(weight_set_count),
      selector_count_(checked_selector_count(selector_count, kMaxSelectors)),
      weight_stride_(round_up(input_capacity_, kLaneAlign)),
      lane_block_(input_capacity_ >= kLaneAlign ? kLaneAlign : 8),
      selected_(static_cast<size_t>(selector_count), 0),
      selector_outputs_(static_cast<size_t>(kMaxSelectors), 2048),
      selector_errors_(static_cast<size_t>(kMaxSelectors), 0),
      set_pointers_(static_cast<size_t>(selector_count), nullptr),
      set_dots_(static_cast<size_t>(kMaxSelectors), 0),
      weights_(static_cast<size_t>(weight_stride_) * weight_set_count * sizeof(int16_t)),
      input_storage_(static_cast<size_t>(weight_stride_) * sizeof(int16_t)),
      inputs_(input_storage_.as<int16_t>()),
      kernels_(&mixer_kernels(path)) {
  reset_weights(static_cast<int16_t>(initial_weight));
  // The second layer has one selector, which ends the recursion. finish_mix() dereferences
  // next_layer_, so mix() and mix_sums() need a layer built with at least two selectors.
  if (selector_count > 1)
    next_layer_ = std::make_unique<MixerLayer>(selector_count, 1, 1, kSecondLayerWeight, path);
}

void MixerLayer::train(int last_bit) {
  // The sets outside their dead zones (open at both ends) are moved to the
  // front, with no branch; they are those mix() found, in selector order.
  const int lanes = block_lanes();
  // The lane count has to be read before this call, which sets input_top_ to 0.
  const TrainingPlan plan = plan_training(last_bit);
  kernels_->train_weight_sets(inputs_, plan.sets.data(), plan.errors.data(), plan.count, lanes);
}

void MixerLayer::pad_inputs() {
  while ((input_top_ & 7) != 0) add_input(0);
  // In whole eight-lane stores: one or none per bit, with no call.
  static constexpr int16_t kZeroLanes[8] = {};
  // The array keeps values from earlier bits, so lanes up to the block end must be cleared.
  // input_top_ does not advance here: 35 inputs become 40 above, then lanes 40..63 are zeroed for
  // a 32-lane block.
  for (int i = input_top_; i < block_lanes(); i += 8) std::memcpy(inputs_ + i, kZeroLanes, sizeof kZeroLanes);
}

int MixerLayer::block_lanes() const { return round_up(input_top_, lane_block_); }

void MixerLayer::train_second_layer(int last_bit) {
  MixerLayer& second = *next_layer_;
  // Lies within -5118..5118, so the kernels' use of the low 16 bits loses nothing. For bit 1 and a
  // kept output of 3000 it is 1095 * 5 / 4 = 1368.
  const int err = (last_bit * 4095 - final_output_) * 5 / 4;
  // Its one block of eight lanes (or none, before the first mix) needs no call.
  if (second.block_lanes() == 8)
    train_weights_8(second.inputs_, second.weight_set(0), err);
  else
    kernels_->train_weights(second.inputs_, second.weight_set(0), second.block_lanes(), err);
  second.input_top_ = 0;
}

int MixerLayer::mix(int last_bit) {
  pad_inputs();
  choose_sets();
  kernels_->dot_products(inputs_, set_pointers_.data(), selected_count_, block_lanes(), set_dots_.data());
  return finish_mix(last_bit);
}

// The pointers stay in set_pointers_ until plan_training() reads them, which is how training
// reaches the sets that were mixed. The returned span views that same storage, so the next call
// overwrites it.
std::span<int16_t* const> MixerLayer::choose_sets() {
  for (int i = 0; i < selected_count_; ++i) set_pointers_[i] = weight_set(selected_[i]);
  return {set_pointers_.data(), static_cast<size_t>(selected_count_)};
}

// Neither pads nor chooses sets, so choose_sets() must already have run for this bit. Each pair is
// shifted before it is summed and addition wraps, so run sums add up to the single-pass result.
int MixerLayer::mix_sums(const uint32_t* sums, int last_bit) {
  for (int i = 0; i < selected_count_; ++i) set_dots_[i] = static_cast<int32_t>(sums[i]);
  return finish_mix(last_bit);
}

TrainingPlan MixerLayer::plan_training(int last_bit) {
  // All errors first, in vector lanes.
  const int target = last_bit * 4095;
  int* errors = selector_errors_.data();
  const int keep = selector_errors(target, selector_outputs_.data(), mixer_params_, 0, errors) |
                   selector_errors(target, selector_outputs_.data(), mixer_params_, 4, errors) << 4;
  TrainingPlan plan;
  for (int i = 0; i < selected_count_; ++i) {
    // Written unconditionally; the slot is kept only if count advances. With keep bits 101 and
    // three selectors, set 1 lands in slot 1 and set 2 overwrites it, leaving count 2.
    plan.sets[plan.count] = set_pointers_[i];
    plan.errors[plan.count] = errors[i];
    plan.count += (keep >> i) & 1;
  }
  // Only the counters are cleared. The plan's ranges still have to be trained against the old
  // input values, so that must happen before new inputs overwrite them.
  selected_count_ = 0;
  selector_base_ = 0;
  input_top_ = 0;
  return plan;
}

// Each lane's update depends only on that lane's input, weight and the set's error, so disjoint
// ranges can be trained separately. Sets and inputs are shifted by the same first to keep them
// aligned with each other.
void MixerLayer::Columns::train(const TrainingPlan& plan, const int16_t* inputs, int first, int last) const {
  std::array<int16_t*, TrainingPlan::kMaxSets> sets{};
  for (int k = 0; k < plan.count; ++k) sets[k] = plan.sets[k] + first;
  kernels->train_weight_sets(inputs + first, sets.data(), plan.errors.data(), plan.count, last - first);
}

void MixerLayer::Columns::dot(std::span<int16_t* const> sets, const int16_t* inputs, int first, int last,
                              uint32_t* out) const {
  std::array<const int16_t*, TrainingPlan::kMaxSets> at{};
  for (size_t k = 0; k < sets.size(); ++k) at[k] = sets[k] + first;
  std::array<int32_t, TrainingPlan::kMaxSets> dots;
  kernels->dot_products(inputs + first, at.data(), static_cast<int>(sets.size()), last - first, dots.data());
  // Accumulates, so the caller zeroes out before the first run; unsigned addition makes the wrap
  // well defined.
  for (size_t k = 0; k < sets.size(); ++k) out[k] += static_cast<uint32_t>(dots[k]);
}

int MixerLayer::finish_mix(int last_bit) {
  // Must come first: it needs the second layer's inputs and final_output_ from the previous mix,
  // and both are replaced below.
  train_second_layer(last_bit);
  MixerLayer& second = *next_layer_;
  if (selected_count_ > 0) {
#if defined(__SSE2__)
    // All selectors' outputs in vector lanes: their low 16 bits feed the second
    // layer (the lanes past the selectors are padded over below), and, clamped
    // to the logit domain, index the logistic table.
    const __m128i v0 = scaled_dots(set_dots_.data(), mixer_params_, 0);
    const __m128i v1 = scaled_dots(set_dots_.data(), mixer_params_, 4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(second.inputs_), low_halves(v0, v1));
    // The pack saturates, so large values keep their sign before the clamp. Adding 2047 then gives
    // an index of 0..4094: -3000 maps to 0 and 749 to 2796.
    const __m128i clamped = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(v0, v1), _mm_set1_epi16(-2047)),
                                          _mm_set1_epi16(2047));
    alignas(16) int16_t index[kMaxSelectors];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_add_epi16(clamped, _mm_set1_epi16(2047)));
    for (int i = 0; i < selected_count_; ++i) selector_outputs_[i] = logistic_table[static_cast<size_t>(index[i])];
#else
    for (int i = 0; i < selected_count_; ++i) {
      const int32_t v = wrapping_product(set_dots_[i], mixer_params_.layer_multiplier[i]) >> 11;
      second.inputs_[i] = static_cast<int16_t>(v);
      selector_outputs_[i] = logistic_lookup(v);
    }
#endif
  }
  // The inputs were stored directly, without add_input(), so the count is set by hand. Padding
  // then clears the lanes past the selectors, where the vector store may have put values from old
  // dot products. With no selectors the count is 0 and no old input is read.
  second.input_top_ = selected_count_;
  second.pad_inputs();
  const int32_t q = second.block_lanes() == 8
                        ? dot_product_8(second.inputs_, second.weight_set(0))
                        : kernels_->dot_product(second.inputs_, second.weight_set(0), second.block_lanes());
  final_output_ = logistic_lookup(wrapping_product(mixer_params_.layer_multiplier[6], q) >> 13);
  // Adding 4096, half of 8192, rounds this result, while the kept one above is rounded down. With
  // q = 64000 and multipliers 23 and 24, the two logits are 179 and 188.
  const uint32_t rounded = static_cast<uint32_t>(wrapping_product(mixer_params_.layer_multiplier[7], q)) + 4096u;
  return logistic_lookup(static_cast<int32_t>(rounded) >> 13);
}

void MixerLayer::visit_state(StateVisitor& v) {
  v.array(weights_.as<int16_t>(), weights_.size() / sizeof(int16_t));
  // Covers the whole stride, because training reads padded lanes beyond input_top_.
  v.array(inputs_, static_cast<size_t>(weight_stride_));
  v.field(input_top_, 0, input_capacity_);
  v.field(selected_count_, 0, selector_count_);
  for (int& s : selected_) v.field(s, 0, weight_set_count_ - 1);
  v.field(selector_base_);
  for (int& o : selector_outputs_) v.field(o, 0, 4095);
  v.field(final_output_, 0, 4095);
  v.array(mixer_params_.layer_multiplier.data(), mixer_params_.layer_multiplier.size());
  v.array(mixer_params_.layer_rate.data(), mixer_params_.layer_rate.size());
  v.array(mixer_params_.layer_threshold.data(), mixer_params_.layer_threshold.size());
  // The pointers are not visited, so they are rebuilt from the selected indices, which the visitor
  // may have replaced.
  choose_sets();
  if (next_layer_ != nullptr) next_layer_->visit_state(v);
}

void MixerLayer::reset_weights(int16_t value) {
  int16_t* w = weights_.as<int16_t>();
  std::fill(w, w + static_cast<size_t>(weight_stride_) * weight_set_count_, value);
}

// Indices outside the layer are skipped and duplicates merely fill a set again. Padding lanes are
// filled too.
void MixerLayer::reset_weights(int16_t value, std::span<const uint32_t> sets) {
  for (uint32_t k : sets)
    if (k < static_cast<uint32_t>(weight_set_count_)) std::fill_n(weight_set(static_cast<int>(k)), weight_stride_, value);
}

void MixerLayer::reset(int16_t initial_weight) {
  reset_state();
  reset_weights(initial_weight);
}

void MixerLayer::reset(int16_t initial_weight, std::span<const uint32_t> sets) {
  reset_state();
  reset_weights(initial_weight, sets);
}

// Leaves this layer's weights to the caller but resets the second layer completely, weights
// included. inputs_ is not reassigned, so this relies on clear() keeping the buffer in place. Any
// parameter set activated earlier is dropped.
void MixerLayer::reset_state() {
  std::fill(selected_.begin(), selected_.end(), 0);
  selected_count_ = 0;
  selector_base_ = 0;
  final_output_ = 0;
  std::fill(selector_outputs_.begin(), selector_outputs_.end(), 2048);
  std::fill(selector_errors_.begin(), selector_errors_.end(), 0);
  std::fill(set_pointers_.begin(), set_pointers_.end(), nullptr);
  std::fill(set_dots_.begin(), set_dots_.end(), 0);
  input_storage_.clear();
  input_top_ = 0;
  mixer_params_ = initial_mixer_params;
  if (next_layer_ != nullptr) next_layer_->reset(kSecondLayerWeight);
}

}  // namespace quire
