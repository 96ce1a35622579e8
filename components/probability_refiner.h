#pragma once
// Maps a 12-bit probability and a small context to a corrected probability:
// per context 33 cells spaced evenly over the logit domain, interpolated
// linearly; each call first moves the two cells of the previous call toward
// the bit that followed it.
#include <cstddef>
#include <cstdint>
#include <span>

#include "coding/numeric.h"
#include "components/zeroed_buffer.h"

namespace quire {

class ProbabilityRefiner {
 public:
  static constexpr int kCellsPerContext = 33;

  // context_count contexts, each starting as the identity mapping.
  explicit ProbabilityRefiner(uint32_t context_count);
  // Back to the state of a new refiner.
  void reset();
  // The same for a refiner whose calls since it was new (or last reset) all
  // had a context among `contexts`: only those are put back.
  void reset(std::span<const uint32_t> contexts);

  // Cells move toward 0 after a 0 bit and 65534 + 2^r after a 1 bit.
  int refine_floor(int p, uint32_t ctx, int r, int last_bit) {
    return refine(p, ctx, r, last_bit * 65534 + last_bit * (1 << r));
  }
  // Cells move toward 2^(r-1) after a 0 bit and 65535 + 2^(r-1) after a 1 bit.
  int refine_round(int p, uint32_t ctx, int r, int last_bit) {
    return refine(p, ctx, r, (1 << (r - 1)) + last_bit * 65535);
  }

  // Starts fetching the cells of context ctx (a row spans two cache lines);
  // never changes a result.
  void prefetch_context(uint32_t ctx) const {
    const uint16_t* row = refiner_cells_ + static_cast<size_t>(kCellsPerContext) * ctx;
    __builtin_prefetch(row, 1, 2);
    __builtin_prefetch(row + kCellsPerContext - 1, 1, 2);
  }

  void visit_state(StateVisitor& v) {
    const int cells = static_cast<int>(kCellsPerContext * context_count_);
    v.array(refiner_cells_, static_cast<size_t>(cells));
    v.field(last_cell_, 0, cells - 2);
  }

  uint32_t context_count() const { return context_count_; }
  int last_cell() const { return last_cell_; }
  uint16_t cell(uint32_t k) const { return refiner_cells_[k]; }
  void set_cell(uint32_t k, uint16_t v) { refiner_cells_[k] = v; }

 private:
  int refine(int p, uint32_t ctx, int r, int32_t target) {
    const int s = logit[p];
    move_cell(last_cell_, r, target);
    move_cell(last_cell_ + 1, r, target);
    last_cell_ = static_cast<int>(kCellsPerContext * ctx) + ((s + 2048) >> 7);
    const int w = (s + 2048) & 127;
    // c0 * (128 - w) + c1 * w with one product.
    const int32_t c0 = refiner_cells_[last_cell_];
    return (c0 * 128 + (refiner_cells_[last_cell_ + 1] - c0) * w) >> 11;
  }
  void move_cell(int k, int r, int32_t target) {
    const int32_t c = refiner_cells_[k];
    refiner_cells_[k] = static_cast<uint16_t>(c + ((target - c) >> r));
  }

  ZeroedBuffer storage_;
  uint16_t* refiner_cells_;
  uint32_t context_count_;
  int last_cell_ = 0;
};

}  // namespace quire
