#pragma once
// The two adaptive tables that all context history maps share: probabilities
// per (row, bit-history state) and per (row, state group). A context slot's
// TableCursor remembers the entries it read for the previous bit; each entry is
// trained with the decoded bit only when the cursor moves on (delayed update).
#include <array>
#include <cstdint>

#include "components/bit_history.h"
#include "coding/numeric.h"

namespace quire {

inline constexpr int kTableRows = 76;
inline constexpr int kStateColumns = 256;
inline constexpr int kGroupColumns = 16;

// context_row[context_counter]: the table row of the context slot processed in
// that position of the per-bit order (several positions share a row).
inline constexpr std::array<uint8_t, kTableRows> context_row = {
    0, 1, 2, 3, 4, 5, 6, 7, 7, 8, 7, 9, 10, 7, 11, 12,
    13, 11, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 7,
    27, 28, 29, 30, 31, 32, 32, 33, 34, 35, 36, 37, 36, 38, 39, 40,
    29, 41, 42, 43, 44, 45, 46, 47, 47, 47, 47, 48, 48, 48, 48, 49,
    49, 50, 50, 50, 50, 51, 51, 51, 52, 52, 52, 0,
};

// Indices of the two entries a context slot read for the previous bit
// (row * columns + column). Both start on entry 0 and are never reset.
struct TableCursor {
  uint32_t state_entry = 0;
  uint32_t group_entry = 0;
};

// The count's increment: 1 below 1023, then 0. A rate source may carry its
// own table of it (found by argument lookup) to spare the compare.
template <class Rates>
constexpr uint32_t count_increment(const Rates&, uint32_t n) {
  return n < 1023 ? 1u : 0u;
}

// Moves a state entry (22-bit probability, 10-bit count) about 2/(2n + 3) of
// the way to target20 (0 or 1 << 20). The product wraps modulo 2^32 on
// purpose; the wrap cancels in the final sum. rates: rate_table or a copy of it.
template <class Rates>
inline void train_state_entry(uint32_t& entry, int32_t target20, const Rates& rates) {
  const uint32_t n = entry & 1023;
  const int32_t d = target20 - static_cast<int32_t>(entry >> 12);
  uint32_t x = static_cast<uint32_t>(rates[n]) * static_cast<uint32_t>(d);
  x = (x + 512) & 0xFFFFFC00u;
  entry += x + count_increment(rates, n);
}
inline void train_state_entry(uint32_t& entry, int32_t target20) {
  train_state_entry(entry, target20, rate_table);
}

// Moves a group entry (20-bit probability) toward target20 at its column's
// rate. rates: group_rate or a copy of it.
template <class Rates, class Column>
inline void train_group_entry(int32_t& entry, Column column, int32_t target20, const Rates& rates) {
  entry += (rates[column] * (target20 - entry)) >> 10;
}
inline void train_group_entry(int32_t& entry, int column, int32_t target20) {
  train_group_entry(entry, column, target20, group_rate);
}

class SharedTables {
 public:
  SharedTables() { reset_shared_tables(); }

  // Every state entry to one half with count 0, every group entry to one half.
  void reset_shared_tables();

  // Trains the cursor's state entry, moves it to (context_row[counter], s) and
  // returns that entry's 12-bit probability.
  int lookup_state(TableCursor& cursor, int counter, int s, int32_t target20) {
    train_state_entry(state_prob_table[cursor.state_entry], target20);
    cursor.state_entry = static_cast<uint32_t>(context_row[counter] * kStateColumns + s);
    return static_cast<int>(state_prob_table[cursor.state_entry] >> 20);
  }

  // Trains the cursor's group entry at its own column's rate, moves it to
  // (context_row[counter], g) and returns that entry's 12-bit probability.
  int lookup_group(TableCursor& cursor, int counter, int g, int32_t target20) {
    train_group(cursor, target20);
    cursor.group_entry = static_cast<uint32_t>(context_row[counter] * kGroupColumns + g);
    return group_prob_table[cursor.group_entry] >> 8;
  }

  // Trains the cursor's state entry and parks the cursor on entry 0.
  void skip_state(TableCursor& cursor, int32_t target20) {
    train_state_entry(state_prob_table[cursor.state_entry], target20);
    cursor.state_entry = 0;
  }

  // Trains the cursor's group entry and parks the cursor on entry 0 (rate 0).
  void skip_group(TableCursor& cursor, int32_t target20) {
    train_group(cursor, target20);
    cursor.group_entry = 0;
  }

  void visit_state(StateVisitor& v) {
    v.array(state_prob_table.data(), state_prob_table.size());
    v.array(group_prob_table.data(), group_prob_table.size());
  }

  uint32_t state_entry(int row, int s) const { return state_prob_table[row * kStateColumns + s]; }
  int32_t group_entry(int row, int g) const { return group_prob_table[row * kGroupColumns + g]; }

  alignas(64) std::array<uint32_t, kTableRows * kStateColumns> state_prob_table;
  alignas(64) std::array<int32_t, kTableRows * kGroupColumns> group_prob_table;

 private:
  void train_group(const TableCursor& cursor, int32_t target20) {
    train_group_entry(group_prob_table[cursor.group_entry], cursor.group_entry % kGroupColumns,
                      target20);
  }
};

}  // namespace quire
