#include "components/bit_history.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

namespace quire {
namespace {

// Every successor step_state_a can produce from s after b (the table value, and
// one block lower when the step draws).
std::vector<int> successors_a(int s, int b) {
  const int n = transition_a[b][s];
  if (n >= 220) return {n, n - 4};
  return {n};
}

// States reachable from 0 by any bits, given all successors of (s, b).
template <class Successors>
std::set<int> reachable(Successors successors) {
  std::set<int> seen = {0};
  std::vector<int> todo = {0};
  while (!todo.empty()) {
    const int s = todo.back();
    todo.pop_back();
    for (int b = 0; b < 2; ++b) {
      for (int n : successors(s, b)) {
        if (seen.insert(n).second) todo.push_back(n);
      }
    }
  }
  return seen;
}

std::set<int> reachable_a() { return reachable(successors_a); }

// States by the last bit that entered them, over all variant-A steps.
std::array<std::set<int>, 2> entered_by_a() {
  std::array<std::set<int>, 2> by;
  for (int s : reachable_a()) {
    for (int b = 0; b < 2; ++b) {
      for (int n : successors_a(s, b)) by[b].insert(n);
    }
  }
  return by;
}

// The states met by repeating one bit from state 0 until a fixed point.
std::vector<int> single_value_run(const std::array<StateRow, 2>& table, int b) {
  std::vector<int> run = {0};
  while (table[b][run.back()] != run.back()) {
    run.push_back(table[b][run.back()]);
    if (run.size() > 256) break;
  }
  return run;
}

// Mirror image of every state reachable from 0 (0 and 1 swapped), built along
// a depth-first walk; returns the steps (s, b) whose successor contradicts it.
std::vector<std::pair<int, int>> mirror_conflicts(const std::array<StateRow, 2>& table) {
  std::array<int, 256> mirror;
  mirror.fill(-1);
  mirror[0] = 0;
  std::vector<int> todo = {0};
  while (!todo.empty()) {
    const int s = todo.back();
    todo.pop_back();
    for (int b = 0; b < 2; ++b) {
      const int t = table[b][s];
      if (mirror[t] < 0) {
        mirror[t] = table[1 - b][mirror[s]];
        todo.push_back(t);
      }
    }
  }
  std::vector<std::pair<int, int>> conflicts;
  for (int s = 0; s < 256; ++s) {
    for (int b = 0; b < 2; ++b) {
      const int t = table[b][s];
      if (mirror[s] >= 0 && mirror[t] != table[1 - b][mirror[s]]) conflicts.push_back({s, b});
    }
  }
  return conflicts;
}

std::vector<int> flagged(const StateRow& flags) {
  std::vector<int> states;
  for (int s = 0; s < 256; ++s) {
    if (flags[s]) states.push_back(s);
  }
  return states;
}

TEST(BitHistoryA, AllStatesButTwoAreReachable) {
  const std::set<int> seen = reachable_a();
  EXPECT_EQ(seen.size(), 254u);
  EXPECT_EQ(seen.count(145), 0u);
  EXPECT_EQ(seen.count(146), 0u);
}

TEST(BitHistoryA, EveryStateIsEnteredByOneBitValueOnly) {
  const auto by = entered_by_a();
  for (int s : by[0]) EXPECT_EQ(by[1].count(s), 0u) << s;
  EXPECT_EQ(by[0].count(0) + by[1].count(0), 0u);
}

TEST(BitHistoryA, FlagsFollowTheBitsSeen) {
  for (int s : reachable_a()) {
    for (int b = 0; b < 2; ++b) {
      for (int n : successors_a(s, b)) {
        if (b == 0) {
          EXPECT_EQ(zeros_only_a[n], zeros_only_a[s]) << s << " -0-> " << n;
          EXPECT_EQ(ones_only_a[n], 0) << s << " -0-> " << n;
        } else {
          EXPECT_EQ(ones_only_a[n], ones_only_a[s]) << s << " -1-> " << n;
          EXPECT_EQ(zeros_only_a[n], 0) << s << " -1-> " << n;
        }
      }
    }
  }
  for (int s = 1; s < 256; ++s) EXPECT_FALSE(zeros_only_a[s] && ones_only_a[s]) << s;
  EXPECT_TRUE(zeros_only_a[0] && ones_only_a[0]);
}

TEST(BitHistoryA, SingleValueRunsVisitExactlyTheFlaggedStates) {
  EXPECT_EQ(single_value_run(transition_a, 0), flagged(zeros_only_a));
  EXPECT_EQ(single_value_run(transition_a, 1), flagged(ones_only_a));
  EXPECT_EQ(single_value_run(transition_a, 0).back(), 253);
  EXPECT_EQ(single_value_run(transition_a, 1).back(), 252);
}

TEST(BitHistoryA, GroupsMatchTheHistoryTheyStandFor) {
  const auto by = entered_by_a();
  const std::array<std::pair<int, int>, 7> short_histories = {
      {{1, 1}, {2, 5}, {3, 2}, {5, 3}, {4, 6}, {6, 7}, {0, 0}}};
  std::array<int, 11> size{};
  for (int s = 0; s < 256; ++s) {
    int want;
    if (s == 145 || s == 146) {
      want = 0;
    } else if (s <= 6) {
      want = -1;
      for (auto [state, group] : short_histories) {
        if (state == s) want = group;
      }
    } else if (zeros_only_a[s]) {
      want = 4;
    } else if (ones_only_a[s]) {
      want = 8;
    } else {
      want = by[0].count(s) ? 9 : 10;
    }
    EXPECT_EQ(state_group[s], want) << s;
    ++size[state_group[s]];
  }
  EXPECT_EQ(size, (std::array<int, 11>{3, 1, 1, 1, 40, 1, 1, 1, 39, 84, 84}));
  // The short histories: 1 = "0", 3 = "00", 5 = "01", 2 = "1", 4 = "10", 6 = "11".
  EXPECT_EQ(transition_a[0][1], 3);
  EXPECT_EQ(transition_a[1][1], 5);
  EXPECT_EQ(transition_a[0][2], 4);
  EXPECT_EQ(transition_a[1][2], 6);
}

TEST(BitHistoryA, UpperStatesComeInBlocksOfFour) {
  for (int k = 37; k < 64; ++k) {
    const int s = 4 * k;
    const int up = k == 63 ? 0 : 4;
    EXPECT_EQ(state_group[s], 8) << s;
    EXPECT_EQ(state_group[s + 1], 4) << s;
    EXPECT_EQ(state_group[s + 2], 9) << s;
    EXPECT_EQ(state_group[s + 3], 10) << s;
    // A bit continuing the block's tendency climbs one block (the top block holds).
    EXPECT_EQ(transition_a[1][s], s + up) << s;
    EXPECT_EQ(transition_a[0][s + 1], s + 1 + up) << s;
    EXPECT_EQ(transition_a[0][s + 2], s + 2 + up) << s;
    EXPECT_EQ(transition_a[1][s + 3], s + 3 + up) << s;
  }
}

TEST(BitHistoryB, AllStatesReachableAndFlagsConsistent) {
  const std::set<int> seen =
      reachable([](int s, int b) { return std::vector<int>{transition_b[b][s]}; });
  EXPECT_EQ(seen.size(), 256u);
  for (int s = 0; s < 256; ++s) {
    for (int b = 0; b < 2; ++b) {
      const int n = transition_b[b][s];
      EXPECT_EQ(zeros_only_b[n], b == 0 ? zeros_only_b[s] : 0) << s << " -" << b << "-> " << n;
      EXPECT_EQ(ones_only_b[n], b == 1 ? ones_only_b[s] : 0) << s << " -" << b << "-> " << n;
    }
  }
  EXPECT_EQ(single_value_run(transition_b, 0), flagged(zeros_only_b));
  EXPECT_EQ(single_value_run(transition_b, 1), flagged(ones_only_b));
}

// Both machines treat zeros and ones alike except at their top states, so a
// slip almost anywhere in either table breaks the symmetry.
TEST(BitHistory, ZerosAndOnesMirrorEachOther) {
  EXPECT_EQ(mirror_conflicts(transition_a), (std::vector<std::pair<int, int>>{{252, 1}}));
  EXPECT_EQ(mirror_conflicts(transition_b), (std::vector<std::pair<int, int>>{{254, 1}}));
}

TEST(BitHistoryB, FixedPointsAndFirstSteps) {
  EXPECT_EQ(step_state_b(118, 0), 118);
  EXPECT_EQ(step_state_b(119, 1), 119);
  EXPECT_EQ(step_state_b(0, 0), 1);
  EXPECT_EQ(step_state_b(0, 1), 2);
}

// Low bits of the draw that must all be zero for the table successor n to be
// kept (the threshold table of the hold-back rule, written independently of k).
int required_zero_bits(int n) {
  if (n == 220) return 3;
  if (n <= 228) return 4;
  if (n <= 236) return 5;
  if (n <= 244) return 6;
  if (n <= 252) return 7;
  return 8;
}

TEST(StepStateA, DrawsOnlyForUpperSuccessorsAndHoldsBack) {
  LaggedRandom random;
  for (int b = 0; b < 2; ++b) {
    for (int s = 0; s < 256; ++s) {
      LaggedRandom expected = random;
      const uint32_t draw = LaggedRandom(random).next_random();
      const int n = transition_a[b][s];
      const int got = step_state_a(static_cast<uint8_t>(s), b, random);
      if (n >= 220) expected.next_random();
      EXPECT_EQ(LaggedRandom(random).next_random(), expected.next_random())
          << "draws for state " << s << " bit " << b;
      if (n < 220) {
        EXPECT_EQ(got, n) << s;
      } else {
        const bool keep = (draw & ((1u << required_zero_bits(n)) - 1)) == 0;
        EXPECT_EQ(got, keep ? n : n - 4) << s << " draw " << draw;
      }
    }
  }
}

// Advances random until its next draw has the low `bits` bits zero (or not).
void seek_draw(LaggedRandom& random, int bits, bool zero) {
  for (;;) {
    LaggedRandom probe = random;
    if (((probe.next_random() & ((1u << bits) - 1)) == 0) == zero) return;
    random.next_random();
  }
}

TEST(StepStateA, EdgeCases) {
  LaggedRandom random;
  EXPECT_EQ(step_state_a(0, 0, random), 1);
  EXPECT_EQ(step_state_a(0, 1, random), 2);
  EXPECT_EQ(random.next_random(), LaggedRandom().next_random());  // no draw so far

  struct Case {
    int s, table, bits;
  };
  for (Case c : {Case{252, 252, 7}, Case{216, 220, 3}, Case{253, 253, 8}}) {
    const int b = zeros_only_a[c.s] ? 0 : 1;
    ASSERT_EQ(transition_a[b][c.s], c.table);
    seek_draw(random, c.bits, true);
    EXPECT_EQ(step_state_a(static_cast<uint8_t>(c.s), b, random), c.table) << c.s;
    seek_draw(random, c.bits, false);
    EXPECT_EQ(step_state_a(static_cast<uint8_t>(c.s), b, random), c.table - 4) << c.s;
  }
  // 252 after a 1: eight low zero bits are not needed, seven suffice.
  for (;;) {
    LaggedRandom probe = random;
    const uint32_t draw = probe.next_random();
    if ((draw & 0x7F) == 0 && (draw & 0x80) != 0) break;
    random.next_random();
  }
  EXPECT_EQ(step_state_a(252, 1, random), 252);
}

}  // namespace
}  // namespace quire
