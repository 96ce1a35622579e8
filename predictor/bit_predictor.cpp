#include "predictor/bit_predictor.h"

#include "format/layout.h"
#include "predictor/input_shaping.h"

namespace quire {

namespace {
constexpr int kInitialMixerWeight = 448;
}

BitPredictor::BitPredictor(VectorPath path, ModelSizes sizes, int lanes)
    : shared_(random_, sizes.table_size_cap),
      order_(shared_),
      text_(shared_),
      mixer_(kInputCount, kWeightSetCount, kSelectorCount, kInitialMixerWeight, path) {
  chain_.set_byte_contexts(state_, text_.text().line_start_kind);
  start_lanes(lanes);
  if (sizes.table_size_cap != 0 && lanes_ == nullptr) start_touch_record();
}

void BitPredictor::start_stream() {
  shared_.tables.reset_shared_tables();
  reset_lane_tables();
  restart_lane_watch();
  state_.probability = 2048;
}

void BitPredictor::visit_state(StateVisitor& v) {
  if (lanes_engaged_) disengage_lanes();
  restart_lane_watch();
  // A state read in was not made by this model's bits: the touch record no
  // longer knows what differs from a new model, so resets write every table.
  if (touched_ != nullptr) {
    touched_.reset();
    observer_ = nullptr;
  }
  random_.visit_state(v);
  shared_.visit_state(v);
  state_.visit_state(v);
  repeat_.visit_state(v);
  order_.visit_state(v);
  text_.visit_state(v);
  mixer_.visit_state(v);
  chain_.visit_state(v);
}

std::span<uint8_t> BitPredictor::expansion_buffer() {
  ContextHistoryMap& m = text_.text_map_4();
  return {m.storage(), m.storage_size()};
}

std::span<uint8_t> BitPredictor::output_buffer() {
  ContextHistoryMap& m = order_.low_order_map();
  return {m.storage(), m.storage_size()};
}

void BitPredictor::update(int bit) {
  // In lanes once every map has its contexts, from the first completed byte
  // on, but for the watch's probes in one lane (between two bytes).
  if (lanes_ != nullptr && observer_ == nullptr && state_.history_pos != 0) {
    if (state_.bit_index == 0 && lanes_->watch.byte_done()) check_lanes();
    if (lanes_ != nullptr && !lanes_->watch.probing()) {
      if (!lanes_engaged_) engage_lanes();
      update_in_lanes(bit);
      return;
    }
  }
  if (state_.take_bit(bit)) {
    mixer_.params().switch_at(state_.history_pos);
    // All contexts of the new byte first, so that their memory is fetched
    // while the mixer trains; the repeat model's search, which waits on its
    // reads, after them (it shares no state with the other two steps).
    order_.byte_step(state_);
    text_.byte_step(state_);
    repeat_.byte_step(state_);
    chain_.set_byte_contexts(state_, text_.text().line_start_kind);
  } else if (state_.bit_index == 7) {
    repeat_.prefetch_next_slots(state_);
  }
  // Everything the chain's contexts and the direct-map cells read is current
  // now: start fetching what the end of the bit needs.
  chain_.set_contexts(state_);
  text_.prefetch_direct_cells(state_.partial_byte);
  const int mix = predict();
  std::array<int, 6> refined;
  state_.probability = chain_.refine(mix, state_, refined);
  if (observer_ != nullptr) report(mix, refined);
}

std::array<Selector, kSelectorCount> BitPredictor::selectors(int order_hits) const {
  const TextState& t = text_.text();
  const SelectorInputs in{order_hits, repeat_.match_length(), t.line_start_flag, t.space_history,
                          t.word_char_history};
  return selector_contexts(state_, in);
}

int BitPredictor::predict() {
  const int bit = state_.last_bit;
  mixer_.train(bit);
  mixer_.add_input(kConstantInputValue);
  shared_.context_counter = 0;
  repeat_.bit_step(mixer_, state_);
  const int order_hits = order_.bit_step(mixer_, state_);
  // The selectors are final once the order hits are known: fetch their weight
  // sets while the text model works.
  const std::array<Selector, kSelectorCount> chosen = selectors(order_hits);
  int base = 0;
  for (const Selector& s : chosen) {
    mixer_.prefetch_weight_set<kInputCount * 2>(base + s.value);
    base += s.range;
  }
  const int gains = apply_input_gains(mixer_);
  text_.bit_step(mixer_, state_, repeat_.match_length());
  if (gains != 0) amplify_order8_inputs(mixer_.inputs());
  for (const Selector& s : chosen) mixer_.add_selector(s.value, s.range);
  return mixer_.mix(bit);
}

void BitPredictor::report(int mix, const std::array<int, 6>& refined) {
  PredictionDetail d;
  d.input_top = mixer_.input_top();
  d.inputs = mixer_.inputs();
  const auto selected = mixer_.selected();
  for (size_t i = 0; i < d.selected.size() && i < selected.size(); ++i) d.selected[i] = selected[i];
  d.mix = mix;
  d.refined = refined;
  d.probability = state_.probability;
  observer_->on_prediction(d);
}

}  // namespace quire
