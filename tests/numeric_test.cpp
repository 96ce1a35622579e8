/*
 * Holds the coder's fixed-point maths to exact values: logistic and its inverse, the log and rate
 * tables, and the random generator. Sample values pin logistic, and a sweep shows it does not fall
 * as x grows. The lookup form and the logit table are then compared with logistic itself, so when
 * several tests fail, its own is the one to read first.
 */
#include "coding/numeric.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quire {
namespace {

TEST(Logistic, SampleValuesAndClamps) {
  const std::pair<int, int> cases[] = {{0, 2047}, {1, 2051}, {-1, 2043}, {2046, 4094},
                                       {2047, 4095}, {-2046, 1}, {-2047, 0}, {5000, 4095},
                                       {-5000, 0}};
  for (auto [x, want] : cases) EXPECT_EQ(logistic(x), want) << "x=" << x;
  for (int x = -2047; x < 2047; ++x) ASSERT_LE(logistic(x), logistic(x + 1)) << x;
}

// The table form against the definition, including arguments far outside the
// table that a wrapping product can give.
TEST(Logistic, LookupEqualsDefinition) {
  for (int x = -5000; x <= 5000; ++x) ASSERT_EQ(logistic_lookup(x), logistic(x)) << "x=" << x;
  for (int32_t x : {INT32_MIN, INT32_MIN + 1, -65536, -2048, 2048, 65536, INT32_MAX - 1, INT32_MAX})
    EXPECT_EQ(logistic_lookup(x), logistic(x)) << "x=" << x;
}

TEST(Logit, SampleValuesAndInverse) {
  const std::pair<int, int> cases[] = {{0, -2047}, {1, -2046}, {2, -1984}, {2047, 0},
                                       {2048, 1},  {4094, 1984}, {4095, 2047}};
  for (auto [p, want] : cases) EXPECT_EQ(logit[p], want) << "p=" << p;
  // Smallest x with logistic(x) >= p.
  for (int p = 0; p < 4095; ++p) {
    const int x = logit[p];
    ASSERT_GE(logistic(x), p) << p;
    // As logistic does not fall, testing x - 1 alone proves x the smallest: p = 1 has x = -2046,
    // which gives 1, while -2047 gives 0. p = 0 is left out because no result can be below 0.
    if (x > -2047) {
      ASSERT_LT(logistic(x - 1), p) << p;
    }
  }
}

TEST(Log16, SampleEntries) {
  const std::pair<int, int> cases[] = {{0, 0},     {1, 0},     {2, 16},     {3, 25},
                                       {4, 32},    {5, 37},    {8, 48},     {100, 106},
                                       {255, 127}, {256, 128}, {1000, 159}, {4096, 192},
                                       {65535, 255}};
  for (auto [n, want] : cases) EXPECT_EQ(log16[n], want) << "n=" << n;
  // The first entry that is one above the rounded-down 16*log2 n is 939.
  EXPECT_EQ(log16[938], 157);
  EXPECT_EQ(log16[939], 158);
}

TEST(RateTable, Ends) {
  // The entries fit 65536 / (16k + 24) rounded down: k = 0 gives 65536 / 24 = 2730, and k = 1023
  // gives 65536 / 16392, just under 4, hence 3.
  const int first[] = {2730, 1638, 1170, 910, 744, 630, 546, 481};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(rate_table[k], first[k]);
  EXPECT_EQ(rate_table[1021], 4);
  EXPECT_EQ(rate_table[1022], 4);
  EXPECT_EQ(rate_table[1023], 3);
}

TEST(LaggedRandom, FirstDraws) {
  LaggedRandom r;
  const uint32_t want[] = {2423102128u, 4176306563u, 2472776840u, 3455109155u, 2022270504u};
  for (uint32_t w : want) EXPECT_EQ(r.next_random(), w);
}

}  // namespace
}  // namespace quire
