#pragma once
// The context-mixing predictor: per decoded bit it updates the coding state,
// lets every model add its inputs to the mixer, mixes them and refines the
// result into the probability of the next bit. The whole model is allocated
// once, by the constructor.
#include <cstdint>
#include <memory>
#include <span>

#include "coding/numeric.h"
#include "components/map_shared_state.h"
#include "components/mixer_layer.h"
#include "predictor/coding_state.h"
#include "predictor/final_chain.h"
#include "predictor/input_shaping.h"
#include "predictor/lane_mail.h"
#include "predictor/lane_watch.h"
#include "predictor/order_context_model.h"
#include "predictor/prediction_observer.h"
#include "predictor/repeat_model.h"
#include "predictor/text_context_model.h"

namespace quire {

class TouchRecord;

class BitPredictor {
 public:
  static constexpr uint32_t kHistorySize = quire::kHistorySize;
  static constexpr uint32_t kTextBufferSize = 1u << 27;

  // Throws std::bad_alloc when the model's memory cannot be had.
  // sizes: the real model by default; a cap for small layouts and timing
  // (see ModelSizes). lanes: threads that share each bit's work (1: the
  // calling thread alone); the probabilities are the same at every count.
  explicit BitPredictor(VectorPath path = widest_vector_path(), ModelSizes sizes = {}, int lanes = 1);
  ~BitPredictor();
  BitPredictor(const BitPredictor&) = delete;
  BitPredictor& operator=(const BitPredictor&) = delete;

  int probability() const { return state_.probability; }
  // Takes in the decoded bit and leaves the probability of the next one.
  void update(int bit);
  // Start of a coded stream: fresh shared tables, probability one half.
  void start_stream();
  // Between the streams: every first-layer weight back to its start value.
  void reset_mixer_weights();

  uint8_t* history() { return state_.history; }
  uint32_t history_pos() const { return state_.history_pos; }
  // Storage of two large maps, reusable once decoding is over.
  std::span<uint8_t> expansion_buffer();
  std::span<uint8_t> output_buffer();
  // An observer sees every bit from one thread: set it before the first bit.
  void set_observer(PredictionObserver* observer);

  // Back to exactly the state of a new model of the same sizes and lanes,
  // for models used again and again (small layouts). A capped model in one
  // lane without an observer keeps a record of what its bits touched and
  // puts back just that; otherwise every table is written afresh.
  void reset();

  // Every value the rest of the run reads, in one fixed order (see
  // StateVisitor): the state of one lane whatever the count, so that a state
  // written at one count is read back at another. Lanes at work are gathered
  // first; the next bit spreads them again. Read only into a model that has
  // not coded a bit yet.
  void visit_state(StateVisitor& v);

  // The lanes at work: 1 once they gave way to one lane.
  int lanes() const;
  // How often the lanes waited for each other so far.
  WaitCounts lane_waits() const;
  // How lanes treat what they cost (see LaneWatch): by default they give
  // way to one lane when that is quicker, telling `listener` (when not
  // null). Set between two bytes; the watch starts afresh.
  void watch_lanes(const LaneWatchSettings& settings, LaneFallbackListener* listener = nullptr);

  const CodingState& state() const { return state_; }
  const MixerLayer& mixer() const { return mixer_; }
  const RepeatModel& repeat_model() const { return repeat_; }
  const TextState& text_state() const { return text_.text(); }

 private:
  int predict();
  std::array<Selector, kSelectorCount> selectors(int order_hits) const;
  void report(int mix, const std::array<int, 6>& refined);

  // The same bit in lanes (see lane_plan.h): update_in_lanes runs lane 0 on
  // this thread, run_lane the others on the team's.
  void start_lanes(int lanes);
  // A record of what the bits touch, for cheap resets (bit_predictor_reset.cpp).
  void start_touch_record();
  void reset_lane_tables();
  void engage_lanes();
  void disengage_lanes();
  void update_in_lanes(int bit);
  void check_lanes();
  void fall_back_to_one_lane();
  void restart_lane_watch();
  void run_lane(int lane, uint32_t seq);
  template <class Sink, class Bit>
  void run_text_map(int lane, MapId id, Sink& sink, Bit bit, uint32_t seq, DrawCursor& draws);
  void write_crossings(int16_t* inputs) const;
  void count_draws_before(int id, uint32_t seq, WaitCounts& waits, DrawCursor& draws) const;
  void forecast_draws(int lane, uint32_t seq);

  LaggedRandom random_;
  MapSharedState shared_;
  CodingState state_;
  RepeatModel repeat_;
  OrderContextModel order_;
  TextContextModel text_;
  MixerLayer mixer_;
  FinalProbabilityChain chain_;
  PredictionObserver* observer_ = nullptr;
  std::unique_ptr<PredictorLanes> lanes_;
  bool lanes_engaged_ = false;
  int lanes_asked_ = 1;
  LaneWatchSettings lane_watch_;
  LaneFallbackListener* lane_listener_ = nullptr;
  // Last, apart from what the per-bit code reads; deleted where its type is known.
  struct TouchRecordDeleter {
    void operator()(TouchRecord* record) const;
  };
  std::unique_ptr<TouchRecord, TouchRecordDeleter> touched_;
};

}  // namespace quire
