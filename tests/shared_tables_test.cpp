/*
 * Checks the arithmetic that trains state and group entries, then the tables that cursors walk
 * through. A lookup first trains the entry its cursor stands on toward the given target, then
 * moves the cursor and reads the entry it lands on. A skip trains in the same way but parks the
 * cursor at entry 0. Expected values are therefore always one move behind: what a test passes as
 * target shows up in the entry left, not in the one entered.
 */
#include "components/shared_tables.h"

#include <gtest/gtest.h>

#include <set>

namespace quire {
namespace {

constexpr int32_t kOne = 1 << 20;  // target20 after a 1 bit

// The training of a state entry in 64-bit arithmetic, without any wrap.
uint32_t reference_trained(uint32_t entry, int bit) {
  // The low ten bits of an entry are its count, and the probability lies above them. The error is
  // taken from the top 20 bits only, so the two fraction bits 10 and 11 take no part in it.
  const int64_t n = entry & 1023;
  const int64_t d = (int64_t{bit} << 20) - (entry >> 12);
  const int64_t x = rate_table[n] * d;
  // Adding 512 before the shift rounds to nearest with halves going up: 279688.5 becomes 279689,
  // but -279688.5 becomes -279688. The factor 1024 lifts the step above the count bits.
  const int64_t rounded = ((x + 512) >> 10) * 1024;
  const int64_t sum = int64_t{entry} + rounded + (n < 1023 ? 1 : 0);
  EXPECT_TRUE(sum >= 0 && sum <= 0xFFFFFFFFll) << entry;
  return static_cast<uint32_t>(sum);
}

TEST(StateEntryTraining, FromResetWithEachBit) {
  struct Case {
    int bit;
    uint32_t once, twice;
    int read_once, read_twice;
  };
  // The first step works out at rate 2730: 2730 * 2^19 / 1024 * 1024 is 0x55500000, which with one
  // count gives 0xD5500001, and its top 12 bits are 0xD55 = 3413. The second rows are no mirror
  // images because halves round up in both directions.
  for (Case c : {Case{1, 0xD5500001u, 0xE6622402u, 3413, 3686},
                 Case{0, 0x2AB00001u, 0x199DE002u, 683, 409}}) {
    uint32_t e = 0x80000000u;
    train_state_entry(e, c.bit << 20);
    EXPECT_EQ(e, c.once);
    EXPECT_EQ(static_cast<int>(e >> 20), c.read_once);
    train_state_entry(e, c.bit << 20);
    EXPECT_EQ(e, c.twice);
    EXPECT_EQ(static_cast<int>(e >> 20), c.read_twice);
  }
}

TEST(StateEntryTraining, WrappingProductMatchesExactArithmetic) {
  // Far-off targets give products beyond 2^31 in magnitude.
  EXPECT_EQ([] { uint32_t e = 0; train_state_entry(e, kOne); return e; }(), 0xAAA00001u);
  // An odd step makes the low bits of p vary as well, so the fraction bits are covered. Counts
  // 1022 and 1023 stand on both sides of the point where the count stops growing.
  for (uint32_t p = 0; p < (1u << 22); p += 4093) {
    for (uint32_t n : {0u, 1u, 2u, 17u, 500u, 1022u, 1023u}) {
      for (int bit = 0; bit < 2; ++bit) {
        uint32_t e = (p << 10) | n;
        const uint32_t want = reference_trained(e, bit);
        train_state_entry(e, bit << 20);
        ASSERT_EQ(e, want) << "p=" << p << " n=" << n << " bit=" << bit;
      }
    }
  }
}

TEST(StateEntryTraining, SaturatedCountStopsNearTheTarget) {
  struct Case {
    uint32_t probability20;  // bits 31..12 of the entry
    int bit;
    bool moves;
  };
  // The rate at count 1023 is 3. An error of 170 gives (510 + 512) >> 10 = 0 and one of 171 gives
  // 1025 >> 10 = 1; downward, (-510 + 512) >> 10 = 0 but (-513 + 512) >> 10 = -1.
  for (Case c : {Case{kOne - 170, 1, false}, Case{kOne - 171, 1, true}, Case{170, 0, false},
                 Case{171, 0, true}, Case{1u << 19, 1, true}}) {
    const uint32_t before = (c.probability20 << 12) | 1023;
    uint32_t e = before;
    train_state_entry(e, c.bit << 20);
    EXPECT_EQ(e & 1023, 1023u);
    EXPECT_EQ(e != before, c.moves) << c.probability20;
  }
  uint32_t e = 0x80000000u | 1023;
  train_state_entry(e, kOne);
  EXPECT_EQ(e, 0x80180000u | 1023);  // 3 * 2^19 added
}

TEST(GroupEntryTraining, UsesTheRateOfItsColumn) {
  struct Case {
    int column, bit;
    int32_t want;
  };
  // Columns 9 and 10 move at rate 128: 2^19 + 128 * 2^19 / 1024 = 589824. Columns 4 and 8 move at
  // rate 3: 2^19 - 1536 = 522752. Column 0 has rate 0 and stays.
  for (Case c : {Case{9, 1, 589824}, Case{10, 1, 589824}, Case{4, 0, 522752}, Case{8, 0, 522752},
                 Case{0, 1, 0x80000}}) {
    int32_t e = 0x80000;
    train_group_entry(e, c.column, c.bit << 20);
    EXPECT_EQ(e, c.want) << c.column;
  }
  // Rounding toward minus infinity: 40 * (0 - 5) >> 10 is -1, not 0.
  int32_t e = 5;
  train_group_entry(e, 1, 0);
  EXPECT_EQ(e, 4);
}

class SharedTablesTest : public ::testing::Test {
 protected:
  SharedTables tables;
  TableCursor cursor;
};

TEST_F(SharedTablesTest, ResetEntriesReadOneHalf) {
  for (uint32_t e : tables.state_prob_table) ASSERT_EQ(e, 0x80000000u);
  for (int32_t e : tables.group_prob_table) ASSERT_EQ(e, 0x80000);
  EXPECT_EQ(tables.lookup_state(cursor, 5, 17, kOne), 2048);
  EXPECT_EQ(tables.lookup_group(cursor, 5, 9, kOne), 2048);
}

TEST_F(SharedTablesTest, LookupTrainsThePreviousEntryAndMovesToTheCounterRow) {
  // Counter 31 addresses row 7; the first lookup trains entry 0 (row 0, column 0).
  EXPECT_EQ(tables.lookup_state(cursor, 31, 5, kOne), 2048);
  EXPECT_EQ(tables.state_entry(0, 0), 0xD5500001u);
  EXPECT_EQ(cursor.state_entry, 7 * 256 + 5);
  // Reading the entry the cursor just left returns the trained value.
  EXPECT_EQ(tables.lookup_state(cursor, 31, 5, kOne), 3413);
  // Counter 8 shares row 7: the entry is trained down and read back at once.
  EXPECT_EQ(tables.lookup_state(cursor, 8, 5, 0), 2048);
  // The read of 2048 alone could also come from a fresh entry; the count of 2 and the leftover low
  // bits prove that both trainings went to this one.
  EXPECT_EQ(tables.state_entry(7, 5), 0x80022402u);
}

TEST_F(SharedTablesTest, CursorsOnOneEntryTrainItInTurn) {
  TableCursor other;
  tables.lookup_state(cursor, 1, 9, 0);
  tables.lookup_state(other, 1, 9, 0);
  // Each skip trains the shared entry once, the second from where the first left it: 0x80000000,
  // 0xD5500001, 0xE6622402.
  tables.skip_state(cursor, kOne);
  tables.skip_state(other, kOne);
  EXPECT_EQ(tables.state_entry(1, 9), 0xE6622402u);
  EXPECT_EQ(cursor.state_entry, 0);
  EXPECT_EQ(other.state_entry, 0);
}

TEST_F(SharedTablesTest, GroupTrainingUsesTheColumnLeftNotTheColumnEntered) {
  tables.lookup_group(cursor, 2, 9, 0);              // onto row 2, column 9 (rate 128)
  EXPECT_EQ(tables.lookup_group(cursor, 2, 4, kOne), 2048);  // trains column 9, enters column 4
  EXPECT_EQ(tables.group_entry(2, 9), 589824);
  EXPECT_EQ(tables.lookup_group(cursor, 2, 9, 0), 2304);     // trains column 4 at rate 3
  EXPECT_EQ(tables.group_entry(2, 4), 522752);
}

TEST_F(SharedTablesTest, GroupZeroAndParkedCursorsNeverMove) {
  // Alternating targets push in both directions, so a rate other than zero would show.
  for (int k = 0; k < 20; ++k) {
    EXPECT_EQ(tables.lookup_group(cursor, 3, 0, (k & 1) << 20), 2048);
    tables.skip_group(cursor, kOne);
  }
  for (int32_t e : tables.group_prob_table) ASSERT_EQ(e, 0x80000);
  // A parked state cursor trains entry 0, the only use of column 0.
  tables.skip_state(cursor, kOne);
  tables.skip_state(cursor, kOne);
  EXPECT_EQ(tables.state_entry(0, 0), 0xE6622402u);
}

TEST_F(SharedTablesTest, ResetKeepsCursorsAndTheirNextMoveTrainsTheFreshEntry) {
  // The first lookup only enters the entry and the second trains it, so the table differs from its
  // reset state before the reset.
  tables.lookup_state(cursor, 4, 12, kOne);
  tables.lookup_state(cursor, 4, 12, kOne);
  tables.lookup_group(cursor, 4, 10, kOne);
  tables.lookup_group(cursor, 4, 10, kOne);
  tables.reset_shared_tables();
  EXPECT_EQ(cursor.state_entry, 4 * 256 + 12);
  tables.lookup_state(cursor, 0, 1, kOne);
  tables.lookup_group(cursor, 0, 1, kOne);
  EXPECT_EQ(tables.state_entry(4, 12), 0xD5500001u);
  EXPECT_EQ(tables.group_entry(4, 10), 589824);
}

TEST(ContextRow, RowsAndSharing) {
  std::set<int> rows, row7;
  for (int c = 0; c < 75; ++c) {
    rows.insert(context_row[c]);
    if (context_row[c] == 7) row7.insert(c);
  }
  // With 53 different values and a largest of 52, no row in between can be missing.
  EXPECT_EQ(rows.size(), 53u);  // every row 0..52, none beyond
  EXPECT_EQ(*rows.rbegin(), 52);
  EXPECT_EQ(row7, (std::set<int>{7, 8, 10, 13, 31}));
  EXPECT_EQ(context_row[75], 0);
}

}  // namespace
}  // namespace quire
