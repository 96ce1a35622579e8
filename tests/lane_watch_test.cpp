// The lanes' watch on simulated machines: lanes that pay stay, lanes that
// crawl give way within a fraction of a second, a passing stall is not taken
// for a slow machine, and the fault-injection modes do exactly what they say.
#include "predictor/lane_watch.h"

#include <gtest/gtest.h>

#include <functional>

namespace quire {
namespace {

constexpr int64_t kOneLaneNs = 12'000;  // a byte in one lane, about as on the real case

struct Outcome {
  bool fell_back = false;
  int64_t fell_back_at_ns = 0;  // the simulated time of the fall-back
  uint64_t bytes_in_lanes = 0, bytes_alone = 0;
};

// Feeds `watch` bytes as the model does (a check between two bytes when one
// is due), each costing what `cost` says for lanes or one lane at that time.
Outcome drive(LaneWatch& watch, uint64_t bytes, const std::function<int64_t(bool alone, int64_t now)>& cost) {
  Outcome o;
  int64_t now = 1'000'000'000;
  for (uint64_t b = 0; b < bytes; ++b) {
    if (b != 0 && watch.byte_done() && watch.at_check(now) == LaneStep::kFallBack) {
      o.fell_back = true;
      o.fell_back_at_ns = now - 1'000'000'000;
      return o;
    }
    now += cost(watch.probing(), now);
    ++(watch.probing() ? o.bytes_alone : o.bytes_in_lanes);
  }
  return o;
}

std::function<int64_t(bool, int64_t)> lanes_at(double slowdown) {
  return [slowdown](bool alone, int64_t) { return alone ? kOneLaneNs : static_cast<int64_t>(kOneLaneNs * slowdown); };
}

TEST(LaneWatch, LanesThatPayStayAndProbesCostLittle) {
  for (double slowdown : {0.5, 0.8, 1.1, 1.2}) {
    SCOPED_TRACE(slowdown);
    LaneWatch watch;
    const Outcome o = drive(watch, 5'000'000, lanes_at(slowdown));  // a minute of bytes
    EXPECT_FALSE(o.fell_back);
    EXPECT_LT(static_cast<double>(o.bytes_alone), 0.02 * static_cast<double>(o.bytes_in_lanes));
  }
}

TEST(LaneWatch, LanesThatCrawlGiveWaySoon) {
  const struct {
    double slowdown;
    int64_t within_ns;
  } cases[] = {{30, 300'000'000}, {5, 300'000'000}, {2, 300'000'000}, {1.4, 400'000'000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slowdown);
    LaneWatch watch;
    const Outcome o = drive(watch, 5'000'000, lanes_at(c.slowdown));
    ASSERT_TRUE(o.fell_back);
    EXPECT_LT(o.fell_back_at_ns, c.within_ns);
    EXPECT_GT(watch.slowdown(), LaneWatch::kSlower);
    EXPECT_NEAR(watch.slowdown(), c.slowdown, c.slowdown * 0.1);
  }
}

// The machine fills up after some seconds: the lanes go within a second of it.
TEST(LaneWatch, ALoadThatComesLaterIsSeen) {
  LaneWatch watch;
  constexpr int64_t kLoadFrom = 21'000'000'000;
  const Outcome o = drive(watch, 10'000'000, [](bool alone, int64_t now) {
    if (alone) return kOneLaneNs;
    return now - 1'000'000'000 < kLoadFrom ? kOneLaneNs * 7 / 10 : kOneLaneNs * 3;
  });
  ASSERT_TRUE(o.fell_back);
  EXPECT_GT(o.fell_back_at_ns, kLoadFrom);
  EXPECT_LT(o.fell_back_at_ns, kLoadFrom + 1'000'000'000);
}

// Stalls of 30 ms every 700 ms (another process, a page-in) land in lanes
// and probes alike; one slow window is checked again and forgiven.
TEST(LaneWatch, PassingStallsAreNotASlowMachine) {
  for (int64_t period : {700'000'000, 1'300'000'000}) {
    SCOPED_TRACE(period);
    LaneWatch watch;
    int64_t next_stall = 1'000'000'000 + period;
    const Outcome o = drive(watch, 5'000'000, [&](bool alone, int64_t now) {
      int64_t ns = alone ? kOneLaneNs : kOneLaneNs * 8 / 10;
      if (now >= next_stall) {
        ns += 30'000'000;
        next_stall += period;
      }
      return ns;
    });
    EXPECT_FALSE(o.fell_back) << "at " << o.fell_back_at_ns << " ns";
  }
}

// Pauses the bytes did not cause (a checkpoint at every check) are left out.
TEST(LaneWatch, RestartLeavesAPauseOut) {
  LaneWatch watch;
  int64_t now = 0;
  int pauses = 0;
  for (uint64_t b = 1; b < 300'000; ++b) {
    if (watch.byte_done()) {
      ASSERT_NE(watch.at_check(now), LaneStep::kFallBack) << "byte " << b;
    }
    now += watch.probing() ? kOneLaneNs : kOneLaneNs * 9 / 10;
    if (b % 3000 == 0) {
      now += 50'000'000;
      watch.restart(now);
      ++pauses;
    }
  }
  EXPECT_EQ(pauses, 99);
}

TEST(LaneWatch, FaultInjectionModes) {
  using Mode = LaneWatchSettings::Mode;
  {
    LaneWatch held({Mode::kHold, 0});
    const Outcome o = drive(held, 3'000'000, lanes_at(30));
    EXPECT_FALSE(o.fell_back);
    EXPECT_EQ(o.bytes_alone, 0u);
  }
  {
    LaneWatch given_up({Mode::kGiveUp, 5000});
    const Outcome o = drive(given_up, 100'000, lanes_at(0.5));
    EXPECT_TRUE(o.fell_back);
    EXPECT_EQ(o.bytes_in_lanes, 5000u);
    EXPECT_EQ(given_up.slowdown(), 0);
  }
  {
    LaneWatch alternating({Mode::kAlternate, 1000});
    const Outcome o = drive(alternating, 10'000, lanes_at(30));
    EXPECT_FALSE(o.fell_back);
    EXPECT_EQ(o.bytes_in_lanes, 5000u);
    EXPECT_EQ(o.bytes_alone, 5000u);
  }
}

}  // namespace
}  // namespace quire
