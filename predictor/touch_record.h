#pragma once
// What the bits of a model have used of its two largest tables that start
// non-zero since it was new: the first-layer weight sets its selectors chose
// and the contexts of its six refiners. A small model resets just those
// instead of writing some forty megabytes; it sees the bits as the model's
// observer, from one thread.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "predictor/coding_state.h"
#include "predictor/final_chain.h"
#include "predictor/prediction_observer.h"

namespace quire {

// Distinct indices below a bound, in the order first added; sized once.
class IndexRecord {
 public:
  explicit IndexRecord(uint32_t bound) : seen_((bound + 63) / 64, 0), bound_(bound) { list_.reserve(bound); }

  void add(uint32_t k) {
    if (k >= bound_) return;
    uint64_t& word = seen_[k / 64];
    const uint64_t bit = uint64_t{1} << (k % 64);
    if ((word & bit) != 0) return;
    word |= bit;
    list_.push_back(k);
  }
  void clear() {
    for (uint32_t k : list_) seen_[k / 64] = 0;
    list_.clear();
  }
  std::span<const uint32_t> indices() const { return list_; }

 private:
  std::vector<uint64_t> seen_;
  std::vector<uint32_t> list_;
  uint32_t bound_;
};

class TouchRecord final : public PredictionObserver {
 public:
  // Of a model with weight_sets first-layer sets, whose chain refines from state.
  TouchRecord(uint32_t weight_sets, const FinalProbabilityChain& chain, const CodingState& state)
      : chain_(chain),
        state_(state),
        sets_(weight_sets),
        contexts_{IndexRecord(chain.context_counts()[0]), IndexRecord(chain.context_counts()[1]),
                  IndexRecord(chain.context_counts()[2]), IndexRecord(chain.context_counts()[3]),
                  IndexRecord(chain.context_counts()[4]), IndexRecord(chain.context_counts()[5])} {}

  void on_prediction(const PredictionDetail& d) override {
    for (int s : d.selected) sets_.add(static_cast<uint32_t>(s));
    const std::array<uint32_t, 6> used = chain_.last_contexts(state_);
    for (size_t k = 0; k < contexts_.size(); ++k) contexts_[k].add(used[k]);
  }

  std::span<const uint32_t> weight_sets() const { return sets_.indices(); }
  std::array<std::span<const uint32_t>, 6> refiner_contexts() const {
    std::array<std::span<const uint32_t>, 6> r;
    for (size_t k = 0; k < r.size(); ++k) r[k] = contexts_[k].indices();
    return r;
  }
  void clear() {
    sets_.clear();
    for (IndexRecord& c : contexts_) c.clear();
  }

 private:
  const FinalProbabilityChain& chain_;
  const CodingState& state_;
  IndexRecord sets_;
  std::array<IndexRecord, 6> contexts_;
};

}  // namespace quire
