#pragma once
// Which lane runs which context history maps, for each lane count. Lane 0 is
// the calling thread: it runs the repeat model, the order model (its maps
// first), the last-byte and direct maps, the second mixer layer, the final
// chain and the coder; the other lanes run text maps only. Each lane mixes
// the inputs of its own maps. plan_fault states the rules a plan must keep
// for the lanes to give the one-thread results.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "components/shared_tables.h"
#include "predictor/bit_schedule.h"

namespace quire {

inline constexpr int kMaxLanes = 6;

// A plan's lane and running place of every map before any text map is placed:
// the order maps in lane 0, first in its order; the text maps nowhere (-1).
constexpr std::array<int8_t, kMapIdCount> unplaced_maps(bool rank) {
  std::array<int8_t, kMapIdCount> t{};
  for (int k = 0; k < kMapIdCount; ++k) {
    const MapId id = static_cast<MapId>(k);
    t[k] = static_cast<int8_t>(!is_order_map(id) ? -1 : rank ? id - kTextMap1 : 0);
  }
  return t;
}

struct LanePlan {
  int lanes = 0;
  // Per lane, its text maps in the order it runs them.
  std::array<std::array<MapId, kMapIdCount>, kMaxLanes> maps{};
  std::array<int, kMaxLanes> map_count{};
  // Per map, the first lane that runs it and its first place there.
  std::array<int8_t, kMapIdCount> lane = unplaced_maps(false), rank = unplaced_maps(true);

  constexpr int lane_of(MapId id) const { return lane[id]; }
  // Place of a map in its lane's running order (the order maps come first).
  constexpr int rank_of(MapId id) const { return rank[id]; }
};

// Lanes given as lists of text map numbers.
constexpr LanePlan make_plan(std::initializer_list<std::initializer_list<int>> lanes) {
  LanePlan p;
  for (const auto& lane : lanes) {
    for (int number : lane) {
      const MapId id = text_map_id(number);
      int& count = p.map_count[p.lanes];
      if (p.lane[id] < 0) {
        p.lane[id] = static_cast<int8_t>(p.lanes);
        p.rank[id] = static_cast<int8_t>(count);
      }
      p.maps[p.lanes][count++] = id;
    }
    ++p.lanes;
  }
  return p;
}

// Null when the plan keeps every rule, else the rule it breaks.
constexpr const char* plan_fault(const LanePlan& p) {
  if (p.lanes < 1 || p.lanes > kMaxLanes) return "lane count";
  for (int k = kTextMap1; k < kMapIdCount; ++k) {
    int seen = 0;
    for (int l = 0; l < p.lanes; ++l)
      for (int j = 0; j < p.map_count[l]; ++j) seen += p.maps[l][j] == k;
    if (seen != 1) return "every text map runs in exactly one lane";
  }
  for (int l = 1; l < p.lanes; ++l)
    if (p.map_count[l] == 0) return "every lane but the first runs a map";
  // A shared-table row is trained by its positions in counter order: all of
  // them in one lane, their maps run in that order.
  for (int a = 0; a < kPositionCount; ++a)
    for (int b = a + 1; b < kPositionCount; ++b) {
      if (context_row[a] != context_row[b]) continue;
      const MapId x = map_at_position(a), y = map_at_position(b);
      if (x == y) continue;
      if (p.lane_of(x) != p.lane_of(y)) return "positions that share a table row run in one lane";
      if (p.rank_of(x) > p.rank_of(y)) return "positions that share a table row run in counter order";
    }
  // The generator's draws are counted in counter order: a lane that runs
  // several drawing maps runs them in that order.
  for (int x = 0; x < kMapIdCount; ++x)
    for (int y = x + 1; y < kMapIdCount; ++y) {
      const MapId a = static_cast<MapId>(x), b = static_cast<MapId>(y);
      if (!bit_schedule[x].draws || !bit_schedule[y].draws || p.lane_of(a) != p.lane_of(b)) continue;
      if (p.rank_of(a) > p.rank_of(b)) return "a lane runs its drawing maps in counter order";
    }
  // The mixer sums products in pairs: both inputs of a pair in one lane.
  // Inputs outside the maps are the first lane's.
  for (int i = 0; i < kInputCount; i += 2) {
    const MapId x = map_at_input(i), y = map_at_input(i + 1);
    const int lx = x == kMapIdCount ? 0 : p.lane_of(x), ly = y == kMapIdCount ? 0 : p.lane_of(y);
    if (lx != ly) return "both inputs of a mixer pair belong to one lane";
  }
  return nullptr;
}

// lane_plans[n - 1]: the plan for n lanes.
inline constexpr std::array<LanePlan, kMaxLanes> lane_plans = {{
    make_plan({{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}}),
    make_plan({{12, 13, 14, 15, 16, 17}, {5, 6, 8, 10, 11, 1, 2, 3, 4, 7, 9}}),
    make_plan({{12, 13, 14, 15, 16, 17}, {1, 2, 3, 4, 7, 9}, {5, 6, 8, 10, 11}}),
    make_plan({{15, 16, 17}, {1, 2, 3, 4, 7, 9}, {5, 6, 8}, {10, 11, 12, 13, 14}}),
    make_plan({{15, 16, 17}, {1, 2, 3, 4, 7, 9}, {5, 6}, {8, 10, 11}, {12, 13, 14}}),
    make_plan({{15, 16, 17}, {1, 2, 3, 4, 7, 9}, {5}, {6, 8}, {10, 11}, {12, 13, 14}}),
}};

// Compile-time checks run per plan, each instantiation a constant evaluation
// of its own: the compiler's step budget is per evaluation, and one check
// over every plan would run out of it.
template <auto check, int n>
struct CheckedPlan {
  static_assert(check(n));
  static constexpr bool passed = true;
};
template <auto check, int... n>
constexpr bool every_plan_passes(std::integer_sequence<int, n...>) {
  return (CheckedPlan<check, n + 1>::passed && ...);
}
template <auto check>
constexpr bool every_plan_passes() {
  return every_plan_passes<check>(std::make_integer_sequence<int, kMaxLanes>{});
}

constexpr bool plan_keeps_the_rules(int n) {
  return lane_plans[n - 1].lanes == n && plan_fault(lane_plans[n - 1]) == nullptr;
}
static_assert(every_plan_passes<plan_keeps_the_rules>());

}  // namespace quire
