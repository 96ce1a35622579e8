/*
 * Checks an adaptive table that maps a probability and a context to a refined probability, with 33
 * cells per context. A call first trains the two neighbouring cells chosen by the call before it,
 * using the bit passed in, then interpolates between the pair for its own input and remembers the
 * lower cell. The tests therefore need two calls to see one update. The floor and round variants
 * are expected to interpolate alike here and to differ in their training targets.
 */
#include "components/probability_refiner.h"

#include <gtest/gtest.h>

#include <vector>

#include "coding/numeric.h"

namespace quire {
namespace {

// Cells lie 128 logit steps apart and hold 12-bit probabilities times 16: the middle one is 2047 *
// 16 = 32752.
constexpr int kFreshCells[33] = {0,     32,    48,    96,    160,   256,   432,   720,   1168,  1920,  3104,
                                 4960,  7808,  11952, 17616, 24736, 32752, 40784, 47904, 53568, 57712, 60560,
                                 62416, 63600, 64352, 64800, 65088, 65264, 65360, 65424, 65472, 65488, 65520};

int p_with_logit(int s) {
  for (int p = 0; p < 4096; ++p)
    if (logit[p] == s) return p;
  ADD_FAILURE() << "no p has logit " << s;
  return 0;
}

TEST(ProbabilityRefiner, EveryContextStartsAsTheIdentityCurve) {
  for (uint32_t count : {1u, 3u, 256u, 1000u}) {
    ProbabilityRefiner r(count);
    for (uint32_t k = 0; k < count; ++k)
      for (int j = 0; j < 33; ++j) ASSERT_EQ(r.cell(33 * k + j), kFreshCells[j]) << count << ": " << k << " " << j;
    EXPECT_EQ(r.last_cell(), 0);
  }
}

TEST(ProbabilityRefiner, FreshRefinerInterpolatesBetweenTheCellsAroundTheLogit) {
  struct Case {
    int p;
    int cell;  // lower cell within the context
    int want;
  };
  // The cell is (s + 2048) >> 7 and w the low 7 bits. For s = -1 that is cell 15 with w = 127:
  // (24736 * 1 + 32752 * 127) >> 11 = 2043.
  const Case cases[] = {
      {2047, 16, 2047},                // s = 0, w = 0
      {0, 0, 0},                       // s = -2047: w = 1, (32 * 1) >> 11
      {4095, 31, 4094},                // s = 2047: w = 127, 8386528 >> 11
      {p_with_logit(-1), 15, 2043},    // w = 127: cells 15 and 16, not 16 and 17
      {p_with_logit(128), 17, 2549},   // exactly on cell 17
  };
  for (const Case& c : cases) {
    for (uint32_t ctx : {0u, 200u}) {
      ProbabilityRefiner r(256);
      EXPECT_EQ(r.refine_floor(c.p, ctx, 7, 0), c.want) << c.p;
      EXPECT_EQ(r.last_cell(), static_cast<int>(33 * ctx) + c.cell) << c.p;
      ProbabilityRefiner q(256);
      EXPECT_EQ(q.refine_round(c.p, ctx, 7, 0), c.want) << c.p;
    }
  }
}

TEST(ProbabilityRefiner, UpdateMovesThePairOfThePreviousCallTowardTheTarget) {
  struct Case {
    bool round;
    int r, bit;
    uint16_t before, after;
  };
  // A cell moves by (target - cell) >> r. For bit 1 the floor target is 65534 + 2^r, so 65535 gets
  // 127 >> 7 = 0 and cannot overflow 16 bits. The round targets are 4 and 65539 at r = 3, so 12
  // moves by -8 >> 3 = -1.
  const Case cases[] = {
      {false, 7, 1, 65534, 65535},  // target 65534 + 128
      {false, 7, 1, 65535, 65535},
      {false, 7, 0, 1, 0},          // target 0, (0 - 1) >> 7 = -1
      {false, 7, 0, 0, 0},
      {false, 9, 1, 0, 128},        // (65534 + 512) >> 9
      {true, 3, 0, 3, 3},           // target 4, (4 - 3) >> 3 = 0
      {true, 3, 0, 12, 11},
      {true, 3, 1, 65535, 65535},   // target 65539
      {true, 3, 1, 65530, 65531},
  };
  for (const Case& c : cases) {
    ProbabilityRefiner r(256);
    const int p = 2047, ctx = 9, pair = 33 * ctx + 16;
    if (c.round) r.refine_round(p, ctx, c.r, 0); else r.refine_floor(p, ctx, c.r, 0);
    // Set after the first call, so that only the second call's training shows.
    r.set_cell(pair, c.before);
    r.set_cell(pair + 1, c.before);
    // The second call trains the pair of the first on its own bit, then moves on.
    if (c.round) r.refine_round(0, 0, c.r, c.bit); else r.refine_floor(0, 0, c.r, c.bit);
    EXPECT_EQ(r.cell(pair), c.after) << c.round << " r=" << c.r << " bit " << c.bit << " from " << c.before;
    EXPECT_EQ(r.cell(pair + 1), c.after);
    EXPECT_EQ(r.cell(pair + 2), kFreshCells[18]);
    EXPECT_EQ(r.last_cell(), 0);
  }
}

TEST(ProbabilityRefiner, FirstCallTrainsCellsZeroAndOne) {
  ProbabilityRefiner r(4);
  // With no earlier call the remembered cell is 0, so context 0 is trained although context 3 is
  // asked for: 65539 >> 3 = 8192.
  r.refine_round(2047, 3, 3, 1);  // target 4 + 65535
  EXPECT_EQ(r.cell(0), 8192);
  EXPECT_EQ(r.cell(1), 32 + ((65539 - 32) >> 3));
  EXPECT_EQ(r.cell(2), 48);
  EXPECT_EQ(r.last_cell(), 33 * 3 + 16);
}

}  // namespace
}  // namespace quire
