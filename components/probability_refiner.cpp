#include "components/probability_refiner.h"

#include <cstring>

namespace quire {

ProbabilityRefiner::ProbabilityRefiner(uint32_t context_count)
    : storage_(static_cast<size_t>(context_count) * kCellsPerContext * sizeof(uint16_t)),
      refiner_cells_(storage_.as<uint16_t>()),
      context_count_(context_count) {
  reset();
}

void ProbabilityRefiner::reset() {
  for (int j = 0; j < kCellsPerContext; ++j) refiner_cells_[j] = static_cast<uint16_t>(16 * logistic((j - 16) * 128));
  // A copy of fixed size, done in place (a copy of variable size calls the library).
  for (uint32_t k = 1; k < context_count_; ++k)
    std::memcpy(refiner_cells_ + k * kCellsPerContext, refiner_cells_, kCellsPerContext * sizeof(uint16_t));
  last_cell_ = 0;
}

void ProbabilityRefiner::reset(std::span<const uint32_t> contexts) {
  uint16_t identity[kCellsPerContext];
  for (int j = 0; j < kCellsPerContext; ++j) identity[j] = static_cast<uint16_t>(16 * logistic((j - 16) * 128));
  std::memcpy(refiner_cells_, identity, sizeof identity);  // the cells the first call moves
  for (uint32_t ctx : contexts)
    if (ctx < context_count_) std::memcpy(refiner_cells_ + ctx * kCellsPerContext, identity, sizeof identity);
  last_cell_ = 0;
}

}  // namespace quire
