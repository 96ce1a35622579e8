#pragma once
// Optional hook that sees each prediction as it is made (for the developer
// tool's detailed trace). The predictor tests one pointer per bit; when no
// observer is set nothing else is done.
#include <array>
#include <cstdint>

namespace quire {

struct PredictionDetail {
  int input_top = 0;                 // inputs the mixer saw
  const int16_t* inputs = nullptr;   // input_top first-layer inputs, as mixed
  std::array<int, 6> selected{};     // absolute first-layer weight-set indices
  int mix = 0;                       // value returned by mix()
  std::array<int, 6> refined{};      // outputs of the six refiners
  std::array<uint32_t, 6> refiner_contexts{};  // the context each of them used
  int probability = 0;               // the new probability
};

class PredictionObserver {
 public:
  virtual ~PredictionObserver() = default;
  virtual void on_prediction(const PredictionDetail& detail) = 0;
};

}  // namespace quire
