#pragma once
// What the lanes of one model hand each other within a bit, and each lane's
// own copies of what its maps write and train. Every payload is written
// before its signal is published and read after the signal is seen. The
// payload lies in cache lines of its own, apart from the signal's line: a
// waiting lane reads the signal over and over, and a payload in that line
// would travel between the cores at every store the writer makes.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "coding/numeric.h"
#include "components/context_history_map.h"
#include "components/map_shared_state.h"
#include "components/mixer_layer.h"
#include "predictor/bit_schedule.h"
#include "predictor/input_shaping.h"
#include "predictor/lane_plan.h"
#include "predictor/lane_team.h"
#include "predictor/lane_watch.h"

namespace quire {

// A run [first, last) of mixer inputs (or of the weights that go with them).
struct InputRun {
  int first, last;
};

struct InputRuns {
  std::array<InputRun, kMapIdCount + 16> runs{};
  int count = 0;
  // Adds [first, last), merged with the last run where they touch.
  constexpr void add(int first, int last) {
    if (first >= last) return;
    if (count > 0 && runs[count - 1].last == first) {
      runs[count - 1].last = last;
    } else {
      runs[count++] = {first, last};
    }
  }
  constexpr int size() const {
    int n = 0;
    for (int k = 0; k < count; ++k) n += runs[k].last - runs[k].first;
    return n;
  }
};

// The lane that writes input i under a plan: the map's, or lane 0 outside the maps.
constexpr int input_writer(const LanePlan& plan, int i) {
  const MapId id = map_at_input(i);
  return id == kMapIdCount ? 0 : plan.lane_of(id);
}

// Weights and inputs are mixed in blocks of one cache line. A block whose
// inputs come from more than one lane is mixed by lane 0 alone: the other
// lanes send it their inputs there, so no weight line is written by two cores.
inline constexpr int kBlockInputs = 32;

constexpr bool block_is_shared(const LanePlan& plan, int block) {
  const int first = block * kBlockInputs;
  for (int i = first + 1; i < first + kBlockInputs && i < kInputCount; ++i)
    if (input_writer(plan, i) != input_writer(plan, first)) return true;
  return false;
}

// What a lane writes, what it mixes on its own, and (for lanes 1..) what it
// sends to lane 0; shared: the shared blocks, which lane 0 mixes once the
// other lanes' inputs are in.
struct LaneColumns {
  InputRuns writes, mixes, sends, shared;
};

constexpr LaneColumns lane_columns(const LanePlan& plan, int lane) {
  LaneColumns c;
  for (int first = 0; first < kInputCount; first += kBlockInputs) {
    const bool shared = block_is_shared(plan, first / kBlockInputs);
    for (int i = first; i < first + kBlockInputs && i < kInputCount; ++i) {
      const bool mine = input_writer(plan, i) == lane;
      if (mine) c.writes.add(i, i + 1);
      if (mine && !shared) c.mixes.add(i, i + 1);
      if (mine && shared && lane != 0) c.sends.add(i, i + 1);
      if (shared && lane == 0) c.shared.add(i, i + 1);
    }
  }
  return c;
}

// The most inputs a lane sends, for every plan.
inline constexpr int kMostSentInputs = 128;

// Every run a lane mixes starts and ends on a whole kernel block, and what
// it sends fits its mail.
constexpr bool columns_fit(const LanePlan& p, int lane) {
  const LaneColumns c = lane_columns(p, lane);
  for (const InputRuns* r : {&c.mixes, &c.shared})
    for (int k = 0; k < r->count; ++k)
      if (r->runs[k].first % 8 != 0 || r->runs[k].last % 8 != 0) return false;
  return c.sends.size() <= kMostSentInputs;
}

constexpr bool plan_columns_fit(int n) {
  for (int l = 0; l < n; ++l)
    if (!columns_fit(lane_plans[n - 1], l)) return false;
  return true;
}
static_assert(every_plan_passes<plan_columns_fit>());

// Lane 0 to the others at the start of a bit: the bit, what the maps read of
// the coding state, and the training of the weight sets of the last mix.
struct alignas(64) BitMail {
  Signal ready;
  alignas(64) uint32_t draw_base = 0;  // generator draws made before this bit
  int16_t partial_byte = 1;
  uint8_t last_bit = 0, bit_index = 0, byte1 = 0;
  bool byte_start = false;
  uint8_t train_count = 0;
  std::array<uint16_t, kSelectorCount> train_sets{};
  std::array<int16_t, kSelectorCount> train_errors{};
};
static_assert(sizeof(BitMail) == 128);

// Lane 0 to the others, once the selectors and its inputs that land in
// their runs are known.
struct alignas(64) EarlyMail {
  Signal ready;
  alignas(64) std::array<uint16_t, kSelectorCount> sets{};
  // The values of crossing_inputs, in its order; the last two only when amplified.
  std::array<int16_t, 4> crossing{};
  bool amplified = false;
};
static_assert(sizeof(EarlyMail) == 128);

// A lane's partial sums of the six dot products, and its inputs in the
// shared blocks.
struct alignas(64) SumMail {
  Signal ready;
  alignas(64) std::array<uint32_t, kSelectorCount> sums{};
  alignas(64) std::array<int16_t, kMostSentInputs> sent{};
};

// How many draws a drawing map made this bit, published when its lane's
// forecast could not tell.
struct alignas(64) DrawStamp {
  Signal ready;
  alignas(64) uint32_t count = 0;
};

// A lane's forecast of its drawing maps' draws this bit (-1: not known
// before the map runs), published before its maps run.
struct alignas(64) DrawForecast {
  Signal ready;
  alignas(64) std::array<int8_t, kMapIdCount> count{};
};

// A worker lane's own copies: the inputs it writes, the shared tables (exact
// in the rows of its own maps) and the generator (moved past the other
// lanes' draws as it goes).
struct alignas(64) LaneCopies {
  alignas(64) std::array<int16_t, kInputCount + 8> inputs{};
  MixerLayer::Columns columns{};
  LaggedRandom random;
  MapSharedState shared{random};
};

// A lane's way through the generator's draws of one bit, in counter order:
// next is the first drawing map not yet counted, target the draws before it.
struct DrawCursor {
  int next;
  uint32_t target;
};

// Starts fetching the weights of runs of six sets.
inline void prefetch_columns(const std::array<int16_t*, kSelectorCount>& sets, const InputRuns& runs) {
  for (int16_t* set : sets)
    for (int r = 0; r < runs.count; ++r)
      for (int i = runs.runs[r].first; i < runs.runs[r].last; i += kBlockInputs) __builtin_prefetch(set + i, 1, 3);
}

// Writes a map's inputs in place from its first input on.
struct InputSink {
  int16_t* in;
  int top;
  int16_t* inputs() { return in; }
  int input_top() const { return top; }
  void set_input_top(int t) { top = t; }
  void add_input(int v) { in[top++] = static_cast<int16_t>(v); }
};

// Everything a model run in lanes keeps besides the model itself.
struct PredictorLanes {
  PredictorLanes(int count, const LaneWatchSettings& watch_settings)
      : plan(lane_plans[static_cast<size_t>(count - 1)]), copies(static_cast<size_t>(count)), watch(watch_settings) {
    for (int l = 0; l < count; ++l) columns[static_cast<size_t>(l)] = lane_columns(plan, l);
    // A drawing map's draws are told to the other lanes only where a later
    // drawing map runs in another lane; lane 0 reads the rest with the sums.
    for (int a = 0; a < kMapIdCount; ++a)
      for (int b = a + 1; b < kMapIdCount; ++b)
        if (bit_schedule[a].draws && bit_schedule[b].draws &&
            plan.lane_of(static_cast<MapId>(a)) != plan.lane_of(static_cast<MapId>(b)))
          stamp_wanted[a] = true;
    for (int l = 0; l < count; ++l)
      for (int k = 0; k < plan.map_count[l]; ++k)
        forecast_wanted[l] = forecast_wanted[l] || stamp_wanted[plan.maps[l][k]];
    forecast_wanted[0] = forecast_wanted[0] || stamp_wanted[kOrder0Map];
  }
  const LanePlan& plan;
  // copies[0] is unused: lane 0 writes the mixer's inputs and trains the
  // predictor's own tables and generator.
  std::vector<LaneCopies> copies;
  std::array<LaneColumns, kMaxLanes> columns{};
  // Read by every lane, written only at start-up.
  std::array<ContextHistoryMap*, kMapIdCount> maps{};
  MixerLayer::Columns columns0{};
  std::array<bool, kMapIdCount> stamp_wanted{};
  std::array<bool, kMaxLanes> forecast_wanted{};
  alignas(64) uint32_t seq = 0;
  uint32_t draw_base = 0;
  // Lane 0's alone: whether the lanes pay.
  LaneWatch watch;
  BitMail bit;
  EarlyMail early;
  std::array<SumMail, kMaxLanes> sums;
  std::array<DrawStamp, kMapIdCount> stamps;
  std::array<DrawForecast, kMaxLanes> forecasts;
  // Last: its destructor stops the threads before the mail goes.
  std::unique_ptr<LaneTeam> team;
};

}  // namespace quire
