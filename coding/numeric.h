#pragma once
// Probability/logit conversions, the logarithm and rate tables, and the
// lagged random generator. The tables are built by exact integer rules at
// compile time; the generator is mutable and owned by whoever steps states.
#include <algorithm>
#include <array>
#include <cstdint>

#include "coding/state_visitor.h"

namespace quire {

inline constexpr std::array<int32_t, 33> logistic_points = {
    1,    2,    3,    6,    10,   16,   27,   45,   73,   120,  194,
    310,  488,  747,  1101, 1546, 2047, 2549, 2994, 3348, 3607, 3785,
    3901, 3975, 4022, 4050, 4068, 4079, 4085, 4089, 4092, 4093, 4094};

// Logit-domain value (clamped at +-2047) to a 12-bit probability.
constexpr int logistic(int32_t x) {
  if (x >= 2047) return 4095;
  if (x <= -2047) return 0;
  const int32_t w = x & 127;
  const int32_t k = (x >> 7) + 16;
  return (logistic_points[k] * (128 - w) + logistic_points[k + 1] * w + 64) >> 7;
}

namespace detail {

constexpr std::array<int16_t, 4095> build_logistic_table() {
  std::array<int16_t, 4095> t{};
  for (int x = -2047; x <= 2047; ++x) t[x + 2047] = static_cast<int16_t>(logistic(x));
  return t;
}

constexpr std::array<int16_t, 4096> build_logit() {
  std::array<int16_t, 4096> t{};
  int next = 0;
  for (int x = -2047; x <= 2047; ++x) {
    const int v = logistic(x);
    for (int i = next; i <= v; ++i) t[i] = static_cast<int16_t>(x);
    next = v + 1;
  }
  t[4095] = 2047;
  return t;
}

constexpr std::array<uint8_t, 65536> build_log16() {
  std::array<uint8_t, 65536> t{};
  uint32_t s = 14155776u;
  for (uint32_t n = 2; n < 65536; ++n) {
    s += 774541002u / (2 * n - 1);
    t[n] = static_cast<uint8_t>(s >> 24);
  }
  return t;
}

constexpr std::array<int32_t, 1024> build_rate_table() {
  std::array<int32_t, 1024> t{};
  for (int k = 0; k < 1024; ++k) t[k] = 8192 / (2 * k + 3);
  return t;
}

}  // namespace detail

// logit[p]: the smallest x in -2047..2047 with logistic(x) >= p.
inline constexpr std::array<int16_t, 4096> logit = detail::build_logit();
// log16[n]: about 16*log2(n), defined by its running-sum construction.
inline constexpr std::array<uint8_t, 65536> log16 = detail::build_log16();
// rate_table[k] = 8192 / (2k + 3).
inline constexpr std::array<int32_t, 1024> rate_table = detail::build_rate_table();

// logistic(x) for every x in -2047..2047.
inline constexpr std::array<int16_t, 4095> logistic_table = detail::build_logistic_table();

// The same values as logistic, by one look-up.
inline int logistic_lookup(int32_t x) { return logistic_table[std::clamp(x, -2047, 2047) + 2047]; }

// Lagged XOR generator (lags 24 and 55) used for probabilistic state steps.
class LaggedRandom {
 public:
  LaggedRandom() {
    lag_table_[0] = 123456789u;
    lag_table_[1] = 987654321u;
    for (int k = 2; k < 64; ++k)
      lag_table_[k] = ((lag_table_[k - 2] * 23u) >> 4) + lag_table_[k - 1] * 11u;
  }

  uint32_t next_random() {
    const uint32_t i = ++lag_index_;
    lag_table_[i & 63] = lag_table_[(i - 24) & 63] ^ lag_table_[(i + 9) & 63];
    return lag_table_[i & 63];
  }
  // Draws made so far (modulo 2^32): the position of the generator in its sequence.
  uint32_t draws() const { return lag_index_; }
  // Moves on by n draws, as n calls of next_random would.
  void skip(uint32_t n) {
    for (; n != 0; --n) next_random();
  }
  void visit_state(StateVisitor& v) {
    v.array(lag_table_.data(), lag_table_.size());
    v.field(lag_index_);
  }

 private:
  std::array<uint32_t, 64> lag_table_{};
  uint32_t lag_index_ = 0;
};

}  // namespace quire
