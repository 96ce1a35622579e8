/*
 * Pins the arithmetic and call order of DirectBitMap with hand-worked values. predict_update first
 * moves the cell chosen by the previous call toward the given bit, then picks a new cell from the
 * row base plus its second argument and passes that cell's weighted logit to the sink. A new map
 * starts at cell 0, so the tests look there after one call and need a second call before a cell
 * they chose is trained. select_row sets the row base without moving the current cell.
 */
#include "components/direct_bit_map.h"

#include <gtest/gtest.h>

#include <vector>

#include "coding/numeric.h"

namespace quire {
namespace {

struct RecordingSink {
  std::vector<int> inputs;
  void add_input(int v) { inputs.push_back(v); }
};

constexpr uint32_t kFast = DirectBitMap::kSlowRateStart - 1;
constexpr uint32_t kSlow = DirectBitMap::kSlowRateStart;

TEST(DirectBitMap, ConstructionFillsEveryCellWithOneHalf) {
  DirectBitMap m(0x1000, 12);
  EXPECT_EQ(m.entry_count(), 2048);
  EXPECT_EQ(m.input_weight(), 12);
  EXPECT_EQ(m.context_base(), 0);
  EXPECT_EQ(m.current_cell(), 0);
  for (int k = 0; k < 2048; ++k) ASSERT_EQ(m.cell(k), 0x8000) << k;
}

TEST(DirectBitMap, RowKeepsOnlyTheContextBitsThatFit) {
  DirectBitMap m(0x1000, 12);  // 8 rows
  // Rows are 256 cells wide, so with 8 rows the low three bits count: 13 & 7 = 5 and 5 * 256 =
  // 1280.
  const std::pair<uint32_t, int> cases[] = {{0, 0}, {5, 1280}, {13, 1280}, {31, 1792}, {0xFFFFFFFFu, 1792}};
  for (auto [x, base] : cases) {
    m.select_row(x);
    EXPECT_EQ(m.context_base(), base) << x;
  }
}

TEST(DirectBitMap, TrainsTheCellOfThePreviousCallThenPredictsFromTheNewOne) {
  DirectBitMap m(0x20000, 16);
  RecordingSink sink;
  m.select_row(3);
  m.predict_update(1, 1, 0, sink);  // first call trains cell 0
  EXPECT_EQ(m.cell(0), 32832);
  EXPECT_EQ(m.current_cell(), 3 * 256 + 1);
  EXPECT_EQ(sink.inputs, std::vector<int>{logit[2048] * 16 / 32});  // a fresh cell reads logit[2048]
  m.select_row(7);
  m.predict_update(0, 0x9C, 0, sink);
  EXPECT_EQ(m.cell(3 * 256 + 1), 32704);
  EXPECT_EQ(m.current_cell(), 7 * 256 + 0x9C);
}

TEST(DirectBitMap, RateFollowsHistoryPositionOfTheCall) {
  struct Case {
    uint32_t history_pos;
    int bit;
    int want;
  };
  const Case cases[] = {
      {kFast, 0, 32704},  // 32768 + ((-32768 + 256) >> 9)
      {kFast, 1, 32832},  // 32768 + ((32768 + 256) >> 9)
      {kSlow, 0, 32736},  // 32768 + ((-32768 + 512) >> 10): -31.5 rounds down
      {kSlow, 1, 32800},
  };
  for (const Case& c : cases) {
    DirectBitMap m(0x2000, 10);
    RecordingSink sink;
    m.predict_update(c.bit, 1, c.history_pos, sink);
    EXPECT_EQ(m.cell(0), c.want) << c.history_pos << " bit " << c.bit;
  }
}

TEST(DirectBitMap, RepeatedBitsSettleAtTheRateLimits) {
  struct Case {
    uint32_t history_pos;
    int bit;
    int limit;
  };
  // Rounding down stops the cell short of 0 and 65536. Fast, bit 0: 257 gives (-257 + 256) >> 9 =
  // -1 and moves to 256, where the step is 0.
  const Case cases[] = {{kFast, 0, 256}, {kFast, 1, 65281}, {kSlow, 0, 512}, {kSlow, 1, 65025}};
  for (const Case& c : cases) {
    DirectBitMap m(0x2000, 10);
    RecordingSink sink;
    for (int i = 0; i < 20000; ++i) m.predict_update(c.bit, 1, c.history_pos, sink);
    EXPECT_EQ(m.cell(1), c.limit) << c.history_pos << " bit " << c.bit;
    m.predict_update(c.bit, 1, c.history_pos, sink);
    EXPECT_EQ(m.cell(1), c.limit);
  }
}

TEST(DirectBitMap, InputDividesTowardZero) {
  int p_minus3 = 0, p_plus3 = 0;
  for (int p = 0; p < 4096; ++p) {
    if (logit[p] == -3 && p_minus3 == 0) p_minus3 = p;
    if (logit[p] == 3 && p_plus3 == 0) p_plus3 = p;
  }
  ASSERT_NE(p_minus3, 0);
  ASSERT_NE(p_plus3, 0);
  const std::pair<int, int> cases[] = {{p_minus3, -1}, {p_plus3, 1}, {4095, 2047 * 11 / 32}, {0, -2047 * 11 / 32}};
  for (auto [p, want] : cases) {
    DirectBitMap m(0x2000, 11);  // v * 11 = -33 gives -1, a shift would give -2
    RecordingSink sink;
    // The top 12 bits of a cell index logit, hence the shift.
    m.set_cell(5, static_cast<uint16_t>(p << 4));
    // This call trains cell 0, so the sink's input comes from the value just set in cell 5.
    m.predict_update(0, 5, 0, sink);
    EXPECT_EQ(sink.inputs, std::vector<int>{want}) << p;
  }
}

}  // namespace
}  // namespace quire
