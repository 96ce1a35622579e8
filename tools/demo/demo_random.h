#pragma once
// Deterministic randomness for the demo generator. Everything is integer
// arithmetic so that one seed gives the same document on every platform
// (the standard distributions are free to differ between libraries).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quire {

class DemoRandom {
 public:
  explicit DemoRandom(uint64_t seed) {
    for (uint64_t& s : state_) s = split_mix(seed);
  }

  uint64_t next() {
    const uint64_t result = rotl(state_[1] * 5, 7) * 9;
    const uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
  }

  // Uniform in [0, n); n > 0. The tiny modulo bias does not matter here.
  uint32_t below(uint32_t n) { return static_cast<uint32_t>((next() >> 32) % n); }
  // Uniform in [lo, hi].
  int between(int lo, int hi) { return lo + static_cast<int>(below(static_cast<uint32_t>(hi - lo + 1))); }
  // True with probability permille / 1000.
  bool chance(int permille) { return static_cast<int>(below(1000)) < permille; }

  template <class T>
  const T& pick(std::span<const T> items) { return items[below(static_cast<uint32_t>(items.size()))]; }
  template <class T>
  const T& pick(const std::vector<T>& items) { return items[below(static_cast<uint32_t>(items.size()))]; }

  template <class T>
  void shuffle(std::vector<T>& items) {
    for (size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[below(static_cast<uint32_t>(i))]);
  }

 private:
  static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  static uint64_t split_mix(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t state_[4];
};

// Draws ranks 0 .. n-1 with weight 1 / (rank + offset): a Zipf law of
// exponent one, as word frequencies roughly follow.
class ZipfSampler {
 public:
  ZipfSampler() = default;
  ZipfSampler(size_t n, uint32_t offset) : cumulative_(n) {
    uint64_t total = 0;
    for (size_t r = 0; r < n; ++r) {
      total += (uint64_t{1} << 40) / (r + offset);
      cumulative_[r] = total;
    }
  }

  size_t size() const { return cumulative_.size(); }
  size_t draw(DemoRandom& random) const {
    const uint64_t x = random.next() % cumulative_.back();
    return static_cast<size_t>(std::upper_bound(cumulative_.begin(), cumulative_.end(), x) -
                               cumulative_.begin());
  }

 private:
  std::vector<uint64_t> cumulative_;
};

}  // namespace quire
