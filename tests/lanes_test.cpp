// The model run in lanes: the plans keep the rules that make every lane
// count give the one-lane bits, the draw forecast agrees with the draws,
// whole archives decode and encode identically at every count, and lanes
// that give way to one lane, for good or by turns, leave the bits as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "coding/archive_reader.h"
#include "components/context_history_map.h"
#include "driver/stream_codec.h"
#include "predictor/bit_predictor.h"
#include "predictor/lane_mail.h"
#include "predictor/lane_plan.h"
#include "tests/file_helpers.h"

namespace quire {
namespace {

const std::string kVectors = std::string(QUIRE_TEST_DATA) + "/conformance/";

// In lanes from the first byte to the last, however busy the machine.
std::unique_ptr<BitPredictor> held_lanes(int lanes) {
  auto model = std::make_unique<BitPredictor>(widest_vector_path(), 0, lanes);
  model->watch_lanes({LaneWatchSettings::Mode::kHold, 0});
  return model;
}

TEST(LanePlans, EachRuleCatchesThePlanThatBreaksIt) {
  struct Case {
    LanePlan plan;
    const char* fault;
  };
  const Case cases[] = {
      {make_plan({{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}),
       "every text map runs in exactly one lane"},
      {make_plan({{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 17}}),
       "every text map runs in exactly one lane"},
      {make_plan({{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, {}}),
       "every lane but the first runs a map"},
      // Row 7 is shared by text maps 1 to 4 and 7, row 29 by text maps 7 and 9.
      {make_plan({{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, {1}}),
       "positions that share a table row run in one lane"},
      {make_plan({{1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17}, {9}}),
       "positions that share a table row run in one lane"},
      {make_plan({{7, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}}),
       "positions that share a table row run in counter order"},
      {make_plan({{1, 2, 3, 4, 6, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}}),
       "a lane runs its drawing maps in counter order"},
      // Text map 16's inputs start at 425: a pair with text map 15's last input.
      {make_plan({{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {16, 17}}),
       "both inputs of a mixer pair belong to one lane"},
  };
  for (const Case& c : cases) {
    const char* fault = plan_fault(c.plan);
    ASSERT_NE(fault, nullptr) << c.fault;
    EXPECT_STREQ(fault, c.fault);
  }
  for (const LanePlan& p : lane_plans) EXPECT_EQ(plan_fault(p), nullptr);
}

// Every input is written by one lane and mixed by one lane, under every plan.
TEST(LanePlans, InputsAreWrittenAndMixedOnceEach) {
  for (const LanePlan& p : lane_plans) {
    std::vector<int> written(kInputCount), mixed(kInputCount);
    for (int l = 0; l < p.lanes; ++l) {
      const LaneColumns c = lane_columns(p, l);
      for (int k = 0; k < c.writes.count; ++k)
        for (int i = c.writes.runs[k].first; i < c.writes.runs[k].last; ++i) ++written[i];
      for (const InputRuns* r : {&c.mixes, &c.shared})
        for (int k = 0; k < r->count; ++k)
          for (int i = r->runs[k].first; i < r->runs[k].last; ++i) ++mixed[i];
    }
    for (int i = 0; i < kInputCount; ++i) {
      EXPECT_EQ(written[i], 1) << p.lanes << " lanes, input " << i;
      EXPECT_EQ(mixed[i], 1) << p.lanes << " lanes, input " << i;
    }
  }
}

struct InputRecorder {
  void add_input(int) {}
};

// The forecast, where it gives one, is the number of draws the map makes. A
// small map with several contexts lands them in one bucket often, which is
// where a forecast must decline.
TEST(DrawForecast, AgreesWithTheDrawsOrDeclines) {
  LaggedRandom random;
  MapSharedState shared(random);
  ContextHistoryMap map(shared, 8192, 6, 8, 24, 1);
  LaggedRandom source;
  InputRecorder sink;
  int forecasts = 0, declined = 0;
  uint32_t state = 12345;
  for (int byte = 0; byte < 20000; ++byte) {
    for (int c = 0; c < 6; ++c) map.set_context_a16(source.next_random() % 40);
    int partial = 1, last_bit = static_cast<int>(state & 1);
    for (int j = 0; j < 8; ++j) {
      const int predicted = map.predicted_draws(partial, last_bit, j);
      const uint32_t before = random.draws();
      shared.context_counter = 49;
      map.process_bit_a(sink, partial, byte & 0xFF, last_bit, j);
      if (predicted >= 0) {
        ++forecasts;
        ASSERT_EQ(static_cast<uint32_t>(predicted), random.draws() - before) << "byte " << byte << " bit " << j;
      } else {
        ++declined;
      }
      // Mostly runs of the same bits, so that states climb to where they draw.
      state = state * 1103515245u + 12345u;
      last_bit = ((state >> 16) % 8) == 0 ? 1 - last_bit : last_bit;
      partial = 2 * partial + last_bit;
    }
  }
  EXPECT_GT(forecasts, 100000);
  EXPECT_GT(declined, 0);
}

struct CollectStreams : StreamHooks {
  explicit CollectStreams(std::vector<uint8_t> (&out)[2]) : out(out) {}
  void on_byte(int stream, int byte) { out[stream].push_back(static_cast<uint8_t>(byte)); }
  std::vector<uint8_t> (&out)[2];
};

struct LaneCase {
  const char* name;
  int lanes;
};

class LaneConformance : public testing::TestWithParam<LaneCase> {};

TEST_P(LaneConformance, DecodesTheShippedStreams) {
  const std::string dir = kVectors + GetParam().name + "/";
  const std::vector<uint8_t> archive = read_bytes(dir + "archive");
  const std::vector<uint8_t> first = read_bytes(dir + "first.bin");
  const std::vector<uint8_t> second = read_bytes(dir + "second.bin");
  auto model = held_lanes(GetParam().lanes);
  ASSERT_EQ(model->lanes(), GetParam().lanes);
  ArchiveReader reader(archive.data(), archive.size());
  std::vector<uint8_t> out[2];
  EXPECT_FALSE(decode_streams(*model, reader, static_cast<uint32_t>(first.size()),
                              static_cast<uint32_t>(second.size()), CollectStreams(out))
                   .truncated());
  EXPECT_TRUE(out[0] == first) << "first stream differs";
  EXPECT_TRUE(out[1] == second) << "second stream differs";
}

INSTANTIATE_TEST_SUITE_P(Lanes, LaneConformance,
                         testing::Values(LaneCase{"tiny", 1}, LaneCase{"tiny", 2}, LaneCase{"tiny", 3},
                                         LaneCase{"tiny", 4}, LaneCase{"random", 1}, LaneCase{"random", 2},
                                         LaneCase{"random", 3}, LaneCase{"random", 4}, LaneCase{"random", 6},
                                         LaneCase{"text-small", 1}, LaneCase{"text-small", 2},
                                         LaneCase{"text-small", 3}, LaneCase{"text-small", 4}),
                         [](const testing::TestParamInfo<LaneCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name + "_" + std::to_string(info.param.lanes) + "_lanes";
                         });

class LaneEncoder : public testing::TestWithParam<const char*> {};

TEST_P(LaneEncoder, WritesTheShippedArchiveAtTwoLanes) {
  std::string name = GetParam();
  if (name == "text_small") name = "text-small";
  const std::string dir = kVectors + name + "/";
  auto model = held_lanes(2);
  EXPECT_TRUE(encode_streams(*model, read_bytes(dir + "first.bin"), read_bytes(dir + "second.bin")) ==
              read_bytes(dir + "archive"));
}

INSTANTIATE_TEST_SUITE_P(Lanes, LaneEncoder, testing::Values("random", "text_small"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A cut or damaged archive ends the decode as with one lane, and the lanes'
// threads are joined when the model goes.
TEST(LaneFailures, TruncatedAndCorruptArchivesEndTheDecode) {
  const std::vector<uint8_t> archive = read_bytes(kVectors + "random/archive");
  std::vector<uint8_t> cut(archive.begin(), archive.begin() + archive.size() / 3);
  std::vector<uint8_t> damaged = archive;
  for (size_t i = 100; i < damaged.size(); i += 997) damaged[i] ^= 0x5A;
  for (const std::vector<uint8_t>* bytes : {&cut, &damaged}) {
    auto model = held_lanes(4);
    ArchiveReader reader(bytes->data(), bytes->size());
    std::vector<uint8_t> out[2];
    const DecodeResult r = decode_streams(*model, reader, 3000, 9000, CollectStreams(out));
    if (bytes == &cut) {
      EXPECT_TRUE(r.truncated());
    }
    model.reset();
  }
}

struct FallbackCount : LaneFallbackListener {
  void lanes_fell_back(const LaneFallback& f) override {
    ++count;
    lanes = f.lanes;
  }
  int count = 0, lanes = 0;
};

struct FallbackCase {
  const char* name;
  int lanes;
  LaneWatchSettings watch;
};

class LaneFallbacks : public testing::TestWithParam<FallbackCase> {};

// Given up within the first stream, in the second, after the first byte in
// lanes, or in lanes and one lane by turns: the streams are those of one lane,
// a fall-back is told once, and a reset model has its lanes again.
TEST_P(LaneFallbacks, LeaveTheStreamsAsInOneLane) {
  const FallbackCase& c = GetParam();
  const std::string dir = kVectors + c.name + "/";
  const std::vector<uint8_t> archive = read_bytes(dir + "archive");
  const std::vector<uint8_t> first = read_bytes(dir + "first.bin");
  std::vector<uint8_t> second = read_bytes(dir + "second.bin");
  // The start of a long second stream is enough (and in lanes on a busy machine much quicker).
  second.resize(std::min<size_t>(second.size(), 40000));
  auto model = std::make_unique<BitPredictor>(widest_vector_path(), 0, c.lanes);
  FallbackCount told;
  model->watch_lanes(c.watch, &told);
  ArchiveReader reader(archive.data(), archive.size());
  std::vector<uint8_t> out[2];
  decode_streams(*model, reader, static_cast<uint32_t>(first.size()), static_cast<uint32_t>(second.size()),
                 CollectStreams(out));
  EXPECT_TRUE(out[0] == first) << "first stream differs";
  EXPECT_TRUE(out[1] == second) << "second stream differs";
  const bool gives_up = c.watch.mode == LaneWatchSettings::Mode::kGiveUp;
  EXPECT_EQ(told.count, gives_up ? 1 : 0);
  EXPECT_EQ(model->lanes(), gives_up ? 1 : c.lanes);
  if (gives_up) {
    EXPECT_EQ(told.lanes, c.lanes);
  }
  model->reset();
  EXPECT_EQ(model->lanes(), c.lanes);
}

constexpr LaneWatchSettings given_up_after(uint64_t bytes) { return {LaneWatchSettings::Mode::kGiveUp, bytes}; }
constexpr LaneWatchSettings by_turns(uint64_t bytes) { return {LaneWatchSettings::Mode::kAlternate, bytes}; }

INSTANTIATE_TEST_SUITE_P(Lanes, LaneFallbacks,
                         testing::Values(FallbackCase{"random", 2, given_up_after(1)},
                                         FallbackCase{"random", 2, given_up_after(1500)},
                                         FallbackCase{"random", 6, given_up_after(5000)},
                                         FallbackCase{"random", 3, by_turns(777)},
                                         FallbackCase{"text-small", 2, by_turns(20000)}),
                         [](const testing::TestParamInfo<FallbackCase>& info) {
                           const FallbackCase& c = info.param;
                           std::string name = c.name;
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name + "_" + std::to_string(c.lanes) + "_lanes_" +
                                  (c.watch.mode == LaneWatchSettings::Mode::kGiveUp ? "given_up_after_"
                                                                                    : "by_turns_of_") +
                                  std::to_string(c.watch.bytes);
                         });

}  // namespace
}  // namespace quire
