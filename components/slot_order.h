#pragma once
// Codes for the order (first, second, third) of the three most recently used
// slots of a bucket. The code is 8n + first, where n numbers the pair (second,
// third) among the ordered pairs of distinct slots other than first; code 0 is
// the order (0, 1, 2) of a zero-filled bucket.
#include <array>
#include <cstdint>

namespace quire {

struct OrderTables {
  // decode[code] = second + 8 * third; 0 for codes that never occur.
  std::array<uint8_t, 256> decode{};
  // encode[first * 64 + second * 8 + third] = code; 0 for invalid triples.
  std::array<uint8_t, 7 * 64> encode{};
};

constexpr OrderTables build_order_tables() {
  OrderTables t;
  for (int first = 0; first < 7; ++first) {
    int n = 0;
    for (int second = 0; second < 7; ++second) {
      if (second == first) continue;
      for (int third = 0; third < 7; ++third) {
        if (third == first || third == second) continue;
        t.decode[8 * n + first] = static_cast<uint8_t>(second + 8 * third);
        t.encode[first * 64 + second * 8 + third] = static_cast<uint8_t>(8 * n + first);
        ++n;
      }
    }
  }
  return t;
}

inline constexpr OrderTables order_tables = build_order_tables();
inline constexpr const std::array<uint8_t, 256>& order_decode = order_tables.decode;
inline constexpr const std::array<uint8_t, 7 * 64>& order_encode = order_tables.encode;

}  // namespace quire
