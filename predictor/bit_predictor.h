#pragma once
// STAND-IN: the real context-mixing predictor replaces this file. It keeps the
// interface the coder, the driver and the developer tool rely on.
#include <cstdint>
#include <span>

#include "components/zeroed_buffer.h"
#include "predictor/prediction_observer.h"

namespace quire {

class BitPredictor {
 public:
  static constexpr uint32_t kHistorySize = 1u << 26;
  static constexpr uint32_t kTextBufferSize = 1u << 27;

  BitPredictor()
      : history_(kHistorySize), expansion_(kTextBufferSize), output_(kTextBufferSize) {}

  int probability() const { return probability_; }
  void update(int bit) {
    partial_ = (partial_ << 1) | bit;
    if (partial_ >= 256) {
      history_.data()[history_pos_++ & (kHistorySize - 1)] = static_cast<uint8_t>(partial_);
      partial_ = 1;
    }
    if (observer_ != nullptr) {
      PredictionDetail d;
      d.probability = probability_;
      observer_->on_prediction(d);
    }
  }
  void start_stream() { probability_ = 2048; }
  void reset_mixer_weights() {}

  uint8_t* history() { return history_.data(); }
  uint32_t history_pos() const { return history_pos_; }
  std::span<uint8_t> expansion_buffer() { return {expansion_.data(), expansion_.size()}; }
  std::span<uint8_t> output_buffer() { return {output_.data(), output_.size()}; }
  void set_observer(PredictionObserver* observer) { observer_ = observer; }

 private:
  ZeroedBuffer history_, expansion_, output_;
  uint32_t history_pos_ = 0;
  int partial_ = 1;
  int probability_ = 2048;
  PredictionObserver* observer_ = nullptr;
};

}  // namespace quire
