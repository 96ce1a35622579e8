#pragma once
// Two-layer gated linear mixer in fixed-point arithmetic. The first layer
// holds many weight sets; per bit each selector picks one, and each picked set
// gives a dot product with the inputs. Their logit-domain outputs are the
// inputs of a second layer with one weight set, owned by the first.
//
// Per bit: train(bit) -> add_input()/scale_input() -> add_selector() x S -> mix(bit).
// Between mix and the next train the inputs, input_top, selected and
// selector_outputs must stay as mix left them: train corrects exactly them.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "coding/state_visitor.h"
#include "components/mixer_kernels.h"
#include "components/zeroed_buffer.h"

namespace quire {

// history_pos values at which later parameter sets 1 and 2 become active.
inline constexpr uint32_t kParamSwitch1 = 7280957u;
inline constexpr uint32_t kParamSwitch2 = 15145277u;

// Mixer parameters: per group an active set (bytes 0..7) and two later sets
// (8..15, 16..23). Selector i uses entry i; multiplier 6 and 7 scale the
// second layer (kept value, returned value); rate/threshold 6 and 7 are unused.
struct MixerParams {
  std::array<uint8_t, 24> layer_multiplier;
  std::array<uint8_t, 24> layer_rate;
  std::array<uint8_t, 24> layer_threshold;  // dead zone, in units of 16

  // Copy later set 1 or 2 of all three groups into the active sets.
  void activate_set(int set);
  // Called once per completed byte with the new history_pos: switches to set 1
  // or 2 when it reaches the first or second switch position.
  void switch_at(uint32_t history_pos) {
    if (history_pos == kParamSwitch1) activate_set(1);
    if (history_pos == kParamSwitch2) activate_set(2);
  }
};

// The parameters as they stand at the start of the run.
inline constexpr MixerParams initial_mixer_params = {
    {24, 20, 1, 26, 20, 20, 23, 24,  26, 24, 1, 30, 24, 24, 20, 21,  42, 24, 2, 54, 32, 42, 20, 21},
    {26, 26, 1, 24, 28, 26, 26, 26,  20, 22, 2, 16, 22, 18, 18, 18,  6, 5, 2, 11, 5, 4, 4, 4},
    {4, 4, 6, 4, 4, 6, 6, 6,  20, 20, 20, 20, 20, 20, 20, 20,  26, 22, 24, 24, 24, 22, 22, 22}};

// The training of one bit, planned once by the owner of the selector
// outputs and carried out over column ranges, each range by one thread.
struct TrainingPlan {
  static constexpr int kMaxSets = 8;
  std::array<int16_t*, kMaxSets> sets{};
  std::array<int, kMaxSets> errors{};
  int count = 0;
};

class MixerLayer {
 public:
  // Weight sets and the input array start on 64-byte boundaries and weight
  // sets are this many lanes apart, so every vector width sees whole blocks.
  static constexpr int kLaneAlign = 32;

  // (inputs N, weight sets M, selectors S, initial weight W); S > 1 also builds
  // the second layer (S, 1, 1, 16383). path picks the kernels (default: widest).
  // S is at most 8; throws std::invalid_argument otherwise.
  MixerLayer(int input_count, int weight_set_count, int selector_count, int initial_weight,
             VectorPath path = widest_vector_path());
  MixerLayer(const MixerLayer&) = delete;
  MixerLayer& operator=(const MixerLayer&) = delete;

  // Append the low 16 bits of v, as a signed value, at input_top.
  void add_input(int v) { inputs_[input_top_++] = static_cast<int16_t>(v); }
  // Replace the input at input_top by (x * g) / 4 (truncating), then advance input_top.
  void scale_input(int g) {
    inputs_[input_top_] = static_cast<int16_t>(inputs_[input_top_] * g / 4);
    ++input_top_;
  }
  // Choose weight set selector_base + value for the next selector; the ranges of
  // one bit sum to weight_set_count.
  void add_selector(int value, int range) {
    selected_[selected_count_++] = value + selector_base_;
    selector_base_ += range;
  }
  // Starts fetching the first kBytes bytes of weight set k for mix() and the
  // next train(); never changes a result.
  template <int kBytes>
  void prefetch_weight_set(int k) const {
    const char* p = reinterpret_cast<const char*>(weight_set(k));
#pragma GCC unroll 32
    for (int off = 0; off < kBytes; off += 64) __builtin_prefetch(p + off, 1, 3);
  }
  // Learn the bit just decoded on the weight sets and inputs of the last mix, then
  // empty the input list and the selectors.
  void train(int last_bit);
  // First layer only: probability (0..4095) that the next bit is 1; trains and
  // refills the second layer on the way.
  int mix(int last_bit);
  // The same two steps cut into column ranges, for a model whose inputs are
  // written by several threads, each owning some runs of inputs:
  //   plan_training(bit) -> Columns::train per run, by its owner
  //   -> inputs and add_selector() as before -> choose_sets()
  //   -> Columns::dot per run, by its owner -> mix_sums(sums of the runs, bit).
  // Runs start and end at multiples of 8 inputs; the results are those of
  // train and mix.
  // A thread may keep its runs of inputs in an array of its own: inputs is
  // the array that holds [first, last), indexed like the mixer's. The column
  // operations go through a Columns view that a thread keeps a copy of, so
  // that it reads nothing the mixer's owner writes.
  struct Columns {
    const MixerKernels* kernels;
    int16_t* weights;
    int stride;
    int16_t* weight_set(int k) const { return weights + static_cast<size_t>(k) * stride; }
    void train(const TrainingPlan& plan, const int16_t* inputs, int first, int last) const;
    // Adds to out[k] the pairs of inputs [first, last) against sets[k].
    void dot(std::span<int16_t* const> sets, const int16_t* inputs, int first, int last, uint32_t* out) const;
  };
  Columns columns() { return {kernels_, weights_.as<int16_t>(), weight_stride_}; }
  TrainingPlan plan_training(int last_bit);
  // The weight sets of the selectors added, for Columns::dot.
  std::span<int16_t* const> choose_sets();
  int mix_sums(const uint32_t* sums, int last_bit);
  int set_index(const int16_t* set) const { return static_cast<int>((set - weight_set(0)) / weight_stride_); }

  // The weights, the parameters and what the last mix leaves for the next
  // train, then the same of the second layer.
  void visit_state(StateVisitor& v);

  // Set every weight of this layer (not of the second layer) to value.
  void reset_weights(int16_t value);
  // The same for a layer whose training since its weights were last value
  // chose only the sets in `sets`: those are put back.
  void reset_weights(int16_t value, std::span<const uint32_t> sets);
  // Back to the state of a new layer with these start weights (the second
  // layer too), all sets or, as above, only `sets` of this layer.
  void reset(int16_t initial_weight);
  void reset(int16_t initial_weight, std::span<const uint32_t> sets);

  // Parameters: active sets and the two later ones; activate_set switches them.
  MixerParams& params() { return mixer_params_; }
  const MixerParams& params() const { return mixer_params_; }

  // Input list: read and written in place by the input shaping (rescales and
  // replacements at fixed positions) and by traces.
  int16_t* inputs() { return inputs_; }
  const int16_t* inputs() const { return inputs_; }
  int input_top() const { return input_top_; }
  void set_input_top(int top) { input_top_ = top; }

  // Absolute weight-set indices chosen by the selectors added so far.
  std::span<const int> selected() const { return {selected_.data(), static_cast<size_t>(selected_count_)}; }
  int selected_count() const { return selected_count_; }
  int selector_base() const { return selector_base_; }
  // 12-bit probabilities of each selector's dot product in the last mix.
  std::span<const int> selector_outputs() const {
    return {selector_outputs_.data(), static_cast<size_t>(selector_count_)};
  }
  // The second layer's last probability at its training scale (0 before the first mix).
  int final_output() const { return final_output_; }

  int input_capacity() const { return input_capacity_; }
  int weight_set_count() const { return weight_set_count_; }
  int selector_count() const { return selector_count_; }
  // Lanes between the starts of two weight sets (input_capacity rounded up to kLaneAlign).
  int weight_stride() const { return weight_stride_; }
  int16_t* weight_set(int k) { return weights_.as<int16_t>() + static_cast<size_t>(k) * weight_stride_; }
  const int16_t* weight_set(int k) const {
    return weights_.as<int16_t>() + static_cast<size_t>(k) * weight_stride_;
  }
  MixerLayer* next_layer() { return next_layer_.get(); }
  const MixerLayer* next_layer() const { return next_layer_.get(); }
  VectorPath vector_path() const { return kernels_->path; }

 private:
  // Pads the inputs with zeros to a multiple of 8 (the list the format sees)
  // and further to whole vector blocks (of kLaneAlign lanes, or of 8 in a
  // layer narrower than that); the kernels then run over block_lanes() lanes
  // with no remainder. A zero input adds nothing to a dot
  // product and moves no weight, so the results are those of input_top lanes.
  void pad_inputs();
  int block_lanes() const;
  void train_second_layer(int last_bit);
  // What mix() does once set_dots_ holds the dot products.
  int finish_mix(int last_bit);
  // Everything but the weights as in a new layer.
  void reset_state();

  int input_capacity_;
  int weight_set_count_;
  int selector_count_;
  int weight_stride_;
  int lane_block_;
  std::vector<int> selected_;
  int selected_count_ = 0;
  int selector_base_ = 0;
  int final_output_ = 0;
  // Sized for the most selectors the parameters provide for, so that train()
  // and mix() treat them all in whole vectors.
  static constexpr int kMaxSelectors = 8;
  std::vector<int> selector_outputs_;
  std::vector<int> selector_errors_;
  // Per selector: the chosen sets, their dot products and errors, handed to
  // the kernels in one call.
  std::vector<int16_t*> set_pointers_;
  std::vector<int32_t> set_dots_;
  std::unique_ptr<MixerLayer> next_layer_;
  ZeroedBuffer weights_;
  ZeroedBuffer input_storage_;
  int16_t* inputs_;
  int input_top_ = 0;
  const MixerKernels* kernels_;
  MixerParams mixer_params_ = initial_mixer_params;
};

}  // namespace quire
