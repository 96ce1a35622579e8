#pragma once
// The per-bit contract of the context history maps, map by map in the order
// their context slots are counted: where each map's slots lie in that order
// (which picks their shared-table rows and replacement policy), where its
// inputs lie among the mixer's, and whether it draws from the generator.
// Running the maps in lanes cuts this schedule; everything that must stay in
// order across maps is read off it.
#include <array>
#include <cstdint>

#include "components/shared_tables.h"
#include "predictor/input_shaping.h"

namespace quire {

// The maps, in counter order: the order model's four, then text_map_1..17.
enum MapId : uint8_t {
  kLowOrderMap,
  kOrder0Map,
  kHighOrderMap,
  kOrder8Map,
  kTextMap1,
  kTextMap17 = kTextMap1 + 16,
  kMapIdCount
};

constexpr MapId text_map_id(int number) { return static_cast<MapId>(kTextMap1 + number - 1); }
constexpr int text_map_number(MapId id) { return id - kTextMap1 + 1; }
constexpr bool is_order_map(MapId id) { return id < kTextMap1; }

struct MapSchedule {
  int first_position, positions;  // context slots, counted from 0 at every bit
  int first_input, inputs;        // the map's run of mixer inputs
  bool draws;                     // variant-A bit histories: state steps may draw
  bool four_input;                // variant A in its four-input form
};

inline constexpr std::array<MapSchedule, kMapIdCount> bit_schedule = {{
    {0, 3, 6, 18, false, false},     // low-order map (orders 3, 4, 5)
    {3, 1, 24, 6, true, false},      // order-0 map
    {4, 2, 30, 12, false, false},    // high-order map (orders 6, 13)
    {6, 1, 42, 6, false, false},     // order-8 map
    {7, 1, 48, 6, false, false},     // text_map_1
    {8, 1, 54, 6, false, false},     // text_map_2
    {9, 4, 60, 24, false, false},    // text_map_3
    {13, 5, 84, 30, false, false},   // text_map_4
    {18, 6, 114, 36, true, false},   // text_map_5
    {24, 7, 150, 42, true, false},   // text_map_6
    {31, 15, 192, 90, false, false}, // text_map_7
    {46, 1, 282, 6, true, false},    // text_map_8
    {47, 2, 288, 12, false, false},  // text_map_9
    {49, 6, 300, 30, true, true},    // text_map_10; the direct maps follow
    {55, 4, 340, 20, true, true},    // text_map_11
    {59, 4, 360, 20, true, true},    // text_map_12
    {63, 2, 380, 10, true, true},    // text_map_13
    {65, 4, 390, 20, true, true},    // text_map_14
    {69, 3, 410, 15, true, true},    // text_map_15
    {72, 2, 425, 10, true, true},    // text_map_16
    {74, 1, 435, 5, true, true},     // text_map_17
}};

// The inputs between the maps: the constant, the repeat model and the three
// last-byte maps before them, the ten appended direct-map inputs after text_map_10.
inline constexpr int kFirstMapInput = 6;
inline constexpr int kDirectInputs = 330;
inline constexpr int kAppendedDirectInputs = 10;

// Inputs that one model writes into another's run, after that run is written.
inline constexpr std::array<int, 4> crossing_inputs = {kMatchCopyInput, kDirectCopyInput, kOrder8CopyInputA,
                                                          kOrder8CopyInputB};

constexpr int context_slot_count() {
  int n = 0;
  for (const MapSchedule& m : bit_schedule) n += m.positions;
  return n;
}

// The schedule tiles the counter positions and the inputs without gaps.
constexpr bool schedule_is_contiguous() {
  int position = 0, input = kFirstMapInput;
  for (const MapSchedule& m : bit_schedule) {
    if (m.first_position != position || m.first_input != input) return false;
    if (m.inputs != m.positions * (m.four_input ? 5 : 6) || (m.four_input && !m.draws)) return false;
    position += m.positions;
    input += m.inputs;
    if (input == kDirectInputs) input += kAppendedDirectInputs;
  }
  return input == kInputCount;
}

static_assert(context_slot_count() == 75 && context_slot_count() < kTableRows);
static_assert(schedule_is_contiguous());

// Which map owns each counter position and each mixer input (kMapIdCount
// outside every map), tabled once so that the compile-time checks of the
// lane plans look them up instead of searching the schedule.
template <size_t N>
constexpr std::array<MapId, N> owner_table(int MapSchedule::*first, int MapSchedule::*count) {
  std::array<MapId, N> owner{};
  owner.fill(kMapIdCount);
  for (int k = 0; k < kMapIdCount; ++k) {
    const MapSchedule& m = bit_schedule[static_cast<size_t>(k)];
    for (int i = m.*first; i < m.*first + m.*count; ++i) owner[static_cast<size_t>(i)] = static_cast<MapId>(k);
  }
  return owner;
}
inline constexpr int kPositionCount = context_slot_count();
inline constexpr auto position_owner =
    owner_table<kPositionCount>(&MapSchedule::first_position, &MapSchedule::positions);
inline constexpr auto input_owner = owner_table<kInputCount>(&MapSchedule::first_input, &MapSchedule::inputs);

// The map whose context slots include counter position p.
constexpr MapId map_at_position(int p) { return position_owner[static_cast<size_t>(p)]; }

// The map whose inputs include input i (kMapIdCount outside every map).
constexpr MapId map_at_input(int i) { return input_owner[static_cast<size_t>(i)]; }

// Every crossing lands inside one map's run, after which it is written.
static_assert(map_at_input(kMatchCopyInput) == text_map_id(7) && map_at_input(kDirectCopyInput) == text_map_id(7) &&
              map_at_input(kOrder8CopyInputA) == text_map_id(7) &&
              map_at_input(kOrder8CopyInputB) == text_map_id(7));

}  // namespace quire
