#pragma once
// Bit-history states: two state machines (A and B) that summarise the bits seen
// in one context at one bit position, their "seen only zeros/ones" flags, and
// the grouping of A states used to pick a column of the group probabilities.
// All tables are constant data.
#include <array>
#include <cstdint>
#include <initializer_list>

#include "coding/numeric.h"

namespace quire {

using StateRow = std::array<uint8_t, 256>;

// transition_a[b][s]: successor of variant-A state s after bit b, before the
// random hold-back of step_state_a.
inline constexpr std::array<StateRow, 2> transition_a = {{
    {
        1, 3, 4, 7, 8, 9, 11, 15, 16, 17, 18, 20, 21, 22, 26, 31,
        32, 32, 32, 32, 34, 34, 34, 34, 34, 34, 36, 36, 36, 36, 38, 41,
        42, 42, 44, 44, 46, 46, 48, 48, 50, 53, 54, 54, 56, 56, 58, 58,
        60, 60, 62, 62, 50, 67, 68, 68, 70, 70, 72, 72, 74, 74, 76, 76,
        62, 62, 64, 83, 84, 84, 86, 86, 44, 44, 58, 58, 60, 60, 76, 76,
        78, 78, 80, 93, 94, 94, 96, 96, 48, 48, 88, 88, 80, 103, 104, 104,
        106, 106, 62, 62, 88, 88, 80, 113, 114, 114, 116, 116, 62, 62, 88, 88,
        90, 123, 124, 124, 126, 126, 62, 62, 98, 98, 90, 133, 134, 134, 136, 136,
        62, 62, 98, 98, 90, 143, 144, 144, 68, 68, 62, 62, 98, 98, 100, 149,
        150, 150, 108, 108, 100, 153, 154, 108, 100, 157, 158, 108, 100, 161, 162, 108,
        110, 165, 166, 118, 110, 169, 170, 118, 110, 173, 174, 118, 110, 177, 178, 118,
        110, 181, 182, 118, 120, 185, 186, 128, 120, 189, 190, 128, 120, 193, 194, 128,
        120, 197, 198, 128, 120, 201, 202, 128, 120, 205, 206, 128, 120, 209, 210, 128,
        130, 213, 214, 138, 130, 217, 218, 138, 130, 221, 222, 138, 130, 225, 226, 138,
        130, 229, 230, 138, 130, 233, 234, 138, 130, 237, 238, 138, 130, 241, 242, 138,
        130, 245, 246, 138, 140, 249, 250, 138, 140, 253, 254, 80, 140, 253, 254, 80,
    },
    {
        2, 5, 6, 10, 12, 13, 14, 19, 23, 24, 25, 27, 28, 29, 30, 33,
        35, 35, 35, 35, 37, 37, 37, 37, 37, 37, 39, 39, 39, 39, 40, 43,
        45, 45, 47, 47, 49, 49, 51, 51, 52, 43, 57, 57, 59, 59, 61, 61,
        63, 63, 65, 65, 66, 55, 57, 57, 73, 73, 75, 75, 77, 77, 79, 79,
        81, 81, 82, 69, 71, 71, 73, 73, 59, 59, 61, 61, 49, 49, 89, 89,
        91, 91, 92, 69, 87, 87, 45, 45, 99, 99, 101, 101, 102, 69, 87, 87,
        57, 57, 109, 109, 111, 111, 112, 85, 87, 87, 57, 57, 119, 119, 121, 121,
        122, 85, 97, 97, 57, 57, 129, 129, 131, 131, 132, 85, 97, 97, 57, 57,
        139, 139, 141, 141, 142, 95, 97, 97, 57, 57, 81, 81, 147, 147, 148, 95,
        107, 107, 151, 151, 152, 95, 107, 155, 156, 95, 107, 159, 160, 105, 107, 163,
        164, 105, 117, 167, 168, 105, 117, 171, 172, 105, 117, 175, 176, 105, 117, 179,
        180, 115, 117, 183, 184, 115, 127, 187, 188, 115, 127, 191, 192, 115, 127, 195,
        196, 115, 127, 199, 200, 115, 127, 203, 204, 115, 127, 207, 208, 125, 127, 211,
        212, 125, 137, 215, 216, 125, 137, 219, 220, 125, 137, 223, 224, 125, 137, 227,
        228, 125, 137, 231, 232, 125, 137, 235, 236, 125, 137, 239, 240, 125, 137, 243,
        244, 135, 137, 247, 248, 135, 137, 251, 252, 135, 69, 255, 252, 135, 69, 255,
    },
}};

// transition_b[b][s]: successor of variant-B state s after bit b.
inline constexpr std::array<StateRow, 2> transition_b = {{
    {
        1, 4, 3, 6, 8, 7, 11, 10, 13, 12, 15, 17, 16, 19, 18, 22,
        21, 24, 23, 26, 25, 28, 30, 29, 32, 31, 34, 33, 37, 36, 39, 38,
        41, 40, 43, 42, 45, 47, 46, 49, 48, 51, 50, 53, 52, 56, 55, 58,
        57, 60, 59, 62, 61, 64, 63, 66, 68, 67, 70, 69, 72, 71, 74, 73,
        76, 75, 79, 78, 81, 80, 83, 82, 85, 84, 87, 86, 89, 88, 91, 93,
        92, 95, 94, 97, 96, 99, 98, 101, 100, 103, 102, 106, 105, 108, 107, 110,
        109, 112, 111, 114, 113, 116, 115, 118, 117, 120, 122, 121, 124, 123, 126, 125,
        128, 127, 130, 129, 132, 131, 118, 133, 135, 134, 137, 136, 139, 138, 141, 140,
        143, 142, 41, 144, 147, 146, 149, 151, 150, 153, 152, 155, 154, 157, 156, 159,
        158, 74, 160, 161, 146, 164, 163, 166, 165, 168, 167, 170, 169, 172, 171, 85,
        173, 174, 52, 176, 178, 177, 180, 179, 182, 181, 184, 183, 97, 185, 186, 63,
        189, 188, 191, 190, 193, 192, 195, 194, 97, 196, 197, 63, 199, 201, 200, 203,
        202, 205, 204, 110, 206, 207, 75, 210, 209, 212, 211, 214, 213, 124, 215, 216,
        75, 218, 220, 219, 222, 221, 124, 223, 224, 88, 227, 226, 229, 228, 137, 230,
        231, 88, 233, 235, 234, 151, 236, 237, 102, 240, 239, 151, 241, 242, 102, 244,
        164, 245, 246, 117, 176, 248, 249, 117, 244, 251, 133, 253, 133, 255, 148, 255,
    },
    {
        2, 3, 5, 7, 6, 9, 10, 12, 11, 14, 16, 15, 18, 17, 20, 21,
        23, 22, 25, 24, 27, 29, 28, 31, 30, 33, 32, 35, 36, 38, 37, 40,
        39, 42, 41, 44, 46, 45, 48, 47, 50, 49, 52, 51, 54, 55, 57, 56,
        59, 58, 61, 60, 63, 62, 65, 67, 66, 69, 68, 71, 70, 73, 72, 75,
        74, 77, 78, 80, 79, 82, 81, 84, 83, 86, 85, 88, 87, 90, 92, 91,
        94, 93, 96, 95, 98, 97, 100, 99, 102, 101, 104, 105, 107, 106, 109, 108,
        111, 110, 113, 112, 115, 114, 117, 116, 119, 121, 120, 123, 122, 125, 124, 127,
        126, 129, 128, 131, 130, 133, 132, 119, 134, 136, 135, 138, 137, 140, 139, 142,
        141, 144, 143, 42, 145, 148, 150, 149, 152, 151, 154, 153, 156, 155, 158, 157,
        160, 159, 75, 145, 162, 163, 165, 164, 167, 166, 169, 168, 171, 170, 173, 172,
        86, 51, 175, 177, 176, 179, 178, 181, 180, 183, 182, 185, 184, 98, 62, 187,
        188, 190, 189, 192, 191, 194, 193, 196, 195, 98, 62, 198, 200, 199, 202, 201,
        204, 203, 206, 205, 111, 74, 208, 209, 211, 210, 213, 212, 215, 214, 125, 74,
        217, 219, 218, 221, 220, 223, 222, 125, 87, 225, 226, 228, 227, 230, 229, 138,
        87, 232, 234, 233, 236, 235, 152, 101, 238, 239, 241, 240, 152, 101, 243, 245,
        244, 165, 116, 247, 248, 177, 116, 250, 245, 132, 252, 132, 254, 147, 254, 147,
    },
}};

namespace detail {

constexpr StateRow flag_table(std::initializer_list<int> states) {
  StateRow t{};
  for (int s : states) t[s] = 1;
  return t;
}

}  // namespace detail

// States that have seen no 1 bit (zeros_only) or no 0 bit (ones_only).
inline constexpr StateRow zeros_only_a = detail::flag_table({
    0, 1, 3, 7, 15, 31, 41, 53, 67, 83, 93, 103, 113, 123, 133, 143,
    149, 153, 157, 161, 165, 169, 173, 177, 181, 185, 189, 193, 197, 201, 205, 209,
    213, 217, 221, 225, 229, 233, 237, 241, 245, 249, 253,
});
inline constexpr StateRow ones_only_a = detail::flag_table({
    0, 2, 6, 14, 30, 40, 52, 66, 82, 92, 102, 112, 122, 132, 142, 148,
    152, 156, 160, 164, 168, 172, 176, 180, 184, 188, 192, 196, 200, 204, 208, 212,
    216, 220, 224, 228, 232, 236, 240, 244, 248, 252,
});
inline constexpr StateRow zeros_only_b = detail::flag_table({
    0, 1, 4, 8, 13, 19, 26, 34, 43, 53, 64, 76, 89, 103, 118,
});
inline constexpr StateRow ones_only_b = detail::flag_table({
    0, 2, 5, 9, 14, 20, 27, 35, 44, 54, 65, 77, 90, 104, 119,
});

// state_group[s]: group 0..10 of variant-A state s (a group_prob_table column).
inline constexpr std::array<int32_t, 256> state_group = {
    0, 1, 5, 2, 6, 3, 7, 4, 9, 9, 10, 9, 10, 10, 8, 4,
    9, 9, 9, 10, 9, 9, 9, 10, 10, 10, 9, 10, 10, 10, 8, 4,
    9, 10, 9, 10, 9, 10, 9, 10, 8, 4, 9, 10, 9, 10, 9, 10,
    9, 10, 9, 10, 8, 4, 9, 10, 9, 10, 9, 10, 9, 10, 9, 10,
    9, 10, 8, 4, 9, 10, 9, 10, 9, 10, 9, 10, 9, 10, 9, 10,
    9, 10, 8, 4, 9, 10, 9, 10, 9, 10, 9, 10, 8, 4, 9, 10,
    9, 10, 9, 10, 9, 10, 8, 4, 9, 10, 9, 10, 9, 10, 9, 10,
    8, 4, 9, 10, 9, 10, 9, 10, 9, 10, 8, 4, 9, 10, 9, 10,
    9, 10, 9, 10, 8, 4, 9, 10, 9, 10, 9, 10, 9, 10, 8, 4,
    9, 0, 0, 10, 8, 4, 9, 10, 8, 4, 9, 10, 8, 4, 9, 10,
    8, 4, 9, 10, 8, 4, 9, 10, 8, 4, 9, 10, 8, 4, 9, 10,
    8, 4, 9, 10, 8, 4, 9, 10, 8, 4, 9, 10, 8, 4, 9, 10,
    8, 4, 9, 10, 8, 4, 9, 10, 8, 4, 9, 10, 8, 4, 9, 10,
    8, 4, 9, 10, 8, 4, 9, 10, 8, 4, 9, 10, 8, 4, 9, 10,
    8, 4, 9, 10, 8, 4, 9, 10, 8, 4, 9, 10, 8, 4, 9, 10,
    8, 4, 9, 10, 8, 4, 9, 10, 8, 4, 9, 10, 8, 4, 9, 10,
};

// Learning rate (1/1024 units) of each group_prob_table column; columns past 10
// are never addressed and never move.
inline constexpr std::array<int32_t, 16> group_rate = {0, 40, 24, 24, 3, 40, 24, 24, 3, 128, 128};

// Table successor n (220 or more) of a variant-A step, held back one block
// (n - 4) unless the low 32 - k bits of one draw are all zero, k = (452 - n) / 8.
inline uint32_t hold_back_a(uint32_t n, LaggedRandom& random) {
  const uint32_t k = (452 - n) >> 3;
  return (random.next_random() << k) != 0 ? n - 4 : n;
}

// Successor of variant-A state s after bit b; only successors of 220 and up
// draw from the generator.
inline uint8_t step_state_a(uint8_t s, int b, LaggedRandom& random) {
  uint32_t n = transition_a[b][s];
  if (n >= 220) n = hold_back_a(n, random);
  return static_cast<uint8_t>(n);
}

// What the prediction reads of a state in one load: its kind (from the two
// flag tables, with state 0 apart) and, for variant A, its group.
inline constexpr uint8_t kNoState = 0;    // state 0: nothing seen
inline constexpr uint8_t kBothSeen = 1;   // both flags 0
inline constexpr uint8_t kOnesOnly = 2;   // ones_only set
inline constexpr uint8_t kZerosOnly = 3;  // zeros_only set
struct StateInfo {
  uint8_t kind;
  uint8_t group;
};
using StateInfoTable = std::array<StateInfo, 256>;

namespace detail {

// Variant B has no groups: it takes an all-zero row. A reference, not a
// nullable pointer, keeps this a constant expression under the null sanitizer.
inline constexpr std::array<int32_t, 256> kNoStateGroups{};

constexpr StateInfoTable state_info(const StateRow& zeros_only, const StateRow& ones_only,
                                    const std::array<int32_t, 256>& groups) {
  StateInfoTable t{};
  for (int s = 1; s < 256; ++s) {
    t[s].kind = ones_only[s] ? kOnesOnly : zeros_only[s] ? kZerosOnly : kBothSeen;
    t[s].group = static_cast<uint8_t>(groups[s]);
  }
  return t;
}

}  // namespace detail

inline constexpr StateInfoTable state_info_a =
    detail::state_info(zeros_only_a, ones_only_a, state_group);
inline constexpr StateInfoTable state_info_b =
    detail::state_info(zeros_only_b, ones_only_b, detail::kNoStateGroups);

// Successor of variant-B state s after bit b (never draws).
inline uint8_t step_state_b(uint8_t s, int b) { return transition_b[b][s]; }

}  // namespace quire
