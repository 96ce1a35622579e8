#pragma once
// Directly indexed table of 16-bit bit probabilities: one row of 256 cells per
// context value, one cell per partial byte. Each bit trains the cell that made
// the last prediction and predicts from the cell of the current row and byte.
#include <cstdint>

#include "coding/numeric.h"
#include "components/zeroed_buffer.h"

namespace quire {

class DirectBitMap {
 public:
  // From this history position on the cells adapt at half the rate.
  static constexpr uint32_t kSlowRateStart = 4659517u;

  // size_bytes / 2 cells (a power of two, at least 256), each 0x8000; weight scales the input.
  DirectBitMap(uint32_t size_bytes, int weight);
  // Back to the state of a new map.
  void reset();

  // Make row x (modulo the number of rows) current. Once per byte, before its first prediction.
  void select_row(uint32_t x) {
    row_ = cells_ + ((x * 256u) & static_cast<uint32_t>(entry_count_ - 256));
  }
  // The training rate at a history position: the cells adapt at half the
  // rate from kSlowRateStart on.
  struct Rate {
    int32_t round, shift;
  };
  static Rate rate_at(uint32_t history_pos) {
    return history_pos < kSlowRateStart ? Rate{256, 9} : Rate{512, 10};
  }

  // Once per bit: train the last cell on last_bit, select the cell of
  // partial_byte in the current row, and add its input.
  template <class Sink>
  void predict_update(int last_bit, int partial_byte, uint32_t history_pos, Sink& mixer) {
    mixer.add_input(predict_update(last_bit, partial_byte, rate_at(history_pos)));
  }
  // The same with the rate of the history position (the same for all maps of
  // a bit), returning the input for the caller to place.
  int predict_update(int last_bit, int partial_byte, Rate rate) {
    train(last_bit, rate);
    current_ = row_ + (partial_byte & 0xFF);
    return cell_input();
  }

  // Starts fetching the cell the coming predict_update reads; never changes a result.
  void prefetch_cell(int partial_byte) const { __builtin_prefetch(row_ + (partial_byte & 0xFF), 1); }

  void visit_state(StateVisitor& v) {
    const size_t cells = static_cast<size_t>(entry_count_);
    v.array(cells_, cells);
    v.pointer(row_, cells_, cells, 256);
    v.pointer(current_, cells_, cells);
  }

  int32_t context_base() const { return static_cast<int32_t>(row_ - cells_); }
  int32_t input_weight() const { return input_weight_; }
  int32_t entry_count() const { return entry_count_; }
  int32_t current_cell() const { return static_cast<int32_t>(current_ - cells_); }
  uint16_t cell(int32_t k) const { return cells_[k]; }
  void set_cell(int32_t k, uint16_t v) { cells_[k] = v; }

 private:
  void train(int last_bit, Rate rate) {
    const int32_t a = *current_;
    *current_ = static_cast<uint16_t>(a + ((last_bit * 65536 - a + rate.round) >> rate.shift));
  }
  // Signed division: -33 / 32 is -1, not the -2 a shift would give.
  int cell_input() const { return logit[*current_ >> 4] * input_weight_ / 32; }

  ZeroedBuffer storage_;
  uint16_t* cells_;
  // The current row and the cell of the last prediction, as pointers: the
  // per-bit step then needs no index arithmetic.
  uint16_t* row_;
  uint16_t* current_;
  int32_t input_weight_;
  int32_t entry_count_;
};

}  // namespace quire
