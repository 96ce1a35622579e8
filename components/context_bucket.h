#pragma once
// One 64-byte bucket of a context history map: seven 7-byte slots, each with a
// 16-bit check value, and the code of the three most recently used slots.
// find_slot looks a check value up and, on a miss, takes over the slot of
// lowest priority under the search's replacement policy.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "components/slot_order.h"

namespace quire {

struct alignas(64) Bucket {
  uint16_t check[7];
  uint8_t slot_order;
  uint8_t slot[7][7];
};
static_assert(sizeof(Bucket) == 64);
static_assert(offsetof(Bucket, slot_order) == 14 && offsetof(Bucket, slot) == 15);

// replace_policy[context_counter]: 0, 1 or 3 (see find_slot).
inline constexpr std::array<uint8_t, 76> replace_policy = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
};

namespace detail {

// Priority of slot k: (b << shift) + the bonus of its place in the recency
// order; an excluded slot gets a bonus no candidate can reach.
struct PolicyWeights {
  int shift, first_bonus, second_bonus, third_bonus;
};
inline constexpr int kExcluded = 1 << 12;
inline constexpr PolicyWeights policy_weights[4] = {
    {3, 4, 2, 1},                          // 0: every slot, recent ones kept a little longer
    {2, kExcluded, 2, 1},                  // 1: never the most recently used slot
    {0, kExcluded, kExcluded, kExcluded},  // (unused)
    {0, kExcluded, kExcluded, kExcluded},  // 3: only the four least recently used
};

}  // namespace detail

// Returns byte 0 of the slot of bucket holding check, taking one over (check
// written, 7 bytes zeroed) when none holds it, and records it as most recent.
inline uint8_t* find_slot(Bucket& bucket, uint16_t check, int policy) {
  const int f = bucket.slot_order & 7;
  if (bucket.check[f] == check) return bucket.slot[f];
  const int decoded = order_decode[bucket.slot_order];
  const int second = decoded & 7;
  const int third = decoded >> 3;

  // All seven compares at once; the lowest matching slot wins, as a scan in
  // slot order would find it.
#if defined(__SSE2__)
  const __m128i checks = _mm_load_si128(reinterpret_cast<const __m128i*>(&bucket));
  const __m128i equal = _mm_cmpeq_epi16(checks, _mm_set1_epi16(static_cast<int16_t>(check)));
  // Two mask bits per check; the 16 bits of slot_order and slot[0][0] left out.
  const unsigned matches = static_cast<unsigned>(_mm_movemask_epi8(equal)) & 0x3FFFu;
  int u = matches != 0 ? __builtin_ctz(matches) >> 1 : -1;
#else
  unsigned matches = 0;
  for (int k = 0; k < 7; ++k) matches |= static_cast<unsigned>(bucket.check[k] == check) << k;
  int u = matches != 0 ? __builtin_ctz(matches) : -1;
#endif
  if (u < 0) {
    const detail::PolicyWeights& w = detail::policy_weights[policy & 3];
    int bonus[7] = {};
    bonus[f] = w.first_bonus;
    bonus[second] = w.second_bonus;
    bonus[third] = w.third_bonus;
    // The lowest of priority * 8 + k: the lowest priority, and among equal
    // ones the lowest slot number, without a branch per slot.
    int lowest = ((bucket.slot[0][0] << w.shift) + bonus[0]) << 3;
    for (int k = 1; k < 7; ++k) {
      const int key = (((bucket.slot[k][0] << w.shift) + bonus[k]) << 3) + k;
      lowest = key < lowest ? key : lowest;
    }
    u = lowest & 7;
    bucket.check[u] = check;
    std::memset(bucket.slot[u], 0, 7);
  }

  int first_new = u, second_new = f, third_new = second;
  if (u == f) {
    second_new = second;
    third_new = third;
  } else if (u == second) {
    first_new = second;
    third_new = third;
  }
  bucket.slot_order = order_encode[first_new * 64 + second_new * 8 + third_new];
  return bucket.slot[u];
}

}  // namespace quire
