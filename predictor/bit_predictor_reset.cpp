// A model put back as new, for models run again and again at small layouts,
// and the record that makes it cheap. Apart from the per-bit code, which the
// compiler then treats as before (seeing the record's type, it would guess
// the observer's call and lay out the bit's registers anew).
#include "predictor/bit_predictor.h"
#include "predictor/touch_record.h"

namespace quire {

namespace {
constexpr int kInitialMixerWeight = 448;
}

void BitPredictor::TouchRecordDeleter::operator()(TouchRecord* record) const { delete record; }

void BitPredictor::start_touch_record() {
  touched_.reset(new TouchRecord(kWeightSetCount, chain_, state_));
  observer_ = touched_.get();
}

void BitPredictor::reset_mixer_weights() {
  if (touched_ != nullptr)
    mixer_.reset_weights(kWeightResetValue, touched_->weight_sets());
  else
    mixer_.reset_weights(kWeightResetValue);
}

void BitPredictor::reset() {
  if (lanes_engaged_)
    for (int n = 1; n <= TextContextModel::kMapCount; ++n) text_.map(n).bind(shared_);
  lanes_.reset();
  lanes_engaged_ = false;
  random_ = LaggedRandom();
  shared_.tables.reset_shared_tables();
  shared_.context_counter = 0;
  shared_.state_input_mode = StateInputMode::kFiveInputs;
  state_.reset();
  repeat_.reset();
  order_.reset();
  text_.reset();
  if (touched_ != nullptr) {
    mixer_.reset(kInitialMixerWeight, touched_->weight_sets());
    const auto contexts = touched_->refiner_contexts();
    chain_.reset(&contexts);
    touched_->clear();
  } else {
    mixer_.reset(kInitialMixerWeight);
    chain_.reset();
  }
  chain_.set_byte_contexts(state_, text_.text().line_start_kind);
  start_lanes(lanes_asked_);
}

}  // namespace quire
