#pragma once
// Refines the mixer output through six refiners with hashed contexts and
// averages them into the probability of the next bit. Their learning rate
// follows the position; two contexts and one weight follow the recent misses.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "components/probability_refiner.h"
#include "predictor/coding_state.h"

namespace quire {

inline constexpr uint32_t kChainK1 = 30005491u;
inline constexpr uint32_t kChainK2 = 50004239u;
inline constexpr uint32_t kChainK3 = 110002499u;

// Weights of pairs of recent miss bits (the lower bit the more recent one).
inline constexpr int miss_pair_weight[3][4] = {{0, 7, 6, 13}, {0, 6, 5, 11}, {0, 4, 3, 7}};

// The base update shift of the refiners at a history position.
constexpr int refiner_rate(uint32_t history_pos) {
  return 6 + (history_pos > 3932160u ? 1 : 0) +
         (history_pos > 15728640u && history_pos < 58896836u ? 1 : 0);
}

// 0..9: how badly the recent predictions missed.
constexpr int miss_score(uint32_t miss_history, int miss_count) {
  int e = miss_pair_weight[0][(miss_history >> 1) & 3] + miss_pair_weight[1][(miss_history >> 3) & 3] +
          miss_pair_weight[2][(miss_history >> 5) & 3] + miss_count + 1;
  if (miss_history & 1) e += 9;
  return std::min(e / 2, 9);
}

// 0..2047: the near misses of the last eight bits and where older ones lie
// (the second form when two or more of the eight are set).
constexpr uint32_t miss_summary(uint32_t m) {
  const uint32_t l = m & 0xFF;
  const auto flag = [m](uint32_t mask, uint32_t value) { return (m & mask) != 0 ? value : 0u; };
  if (l == 0) return flag(0xF00, 256) + flag(0xF000, 512) + flag(0xFF0000, 1024);
  if ((l & (l - 1)) != 0) return l + flag(0x100, 256) + flag(0x600, 512) + flag(0xF800, 1024);
  return l + flag(0x300, 256) + flag(0x3C00, 512) + flag(0xFC000, 1024);
}

// The hashed contexts of the refiners that take them from the coding state.
struct ChainContexts {
  uint32_t order3, miss, cls, line, score;
};

// Two contexts are a hash of byte-level state XOR a term of partial_byte;
// their byte parts are computed once per byte.
constexpr uint32_t order3_byte_part(uint32_t doubled, uint32_t byte1) {
  const uint32_t t = (doubled >> 19) & 0x1000;
  const uint32_t u = (doubled >> 8) & 0xFFFF;
  const uint32_t h = t * kChainK1 + byte1 * kChainK2 + u * kChainK3;
  const uint32_t a = ((h >> 5) & 0x1FFFF0) ^ (byte1 & 0x1FFFF0);
  const uint32_t b = (a >> 1) ^ ((u ^ t) & 0xFFFF8);
  return (b >> 3) ^ (h & 0x1FFFF);
}

constexpr uint32_t order3_context(uint32_t doubled, uint32_t byte1, uint32_t partial) {
  return order3_byte_part(doubled, byte1) ^ (2 * partial);
}

constexpr uint32_t miss_context(uint32_t v, uint32_t partial) {
  const uint32_t h = v * kChainK1 + 385135922u;
  const uint32_t a = ((h >> 6) & 0x7FFF8) ^ ((v ^ 0xFFFFFFD7u) & 0x7FFF8);
  return (a >> 3) ^ (partial << 3) ^ (h & 0xFFFF);
}

constexpr uint32_t class_context(uint32_t class3, uint32_t class2, uint32_t partial) {
  const uint32_t f = class3 & 0x3F, g = class2 & 0xFFF0, e = partial;
  const uint32_t h = f * kChainK1 + g * kChainK3 + e * kChainK2;
  const uint32_t a = ((h >> 5) & 0xFFFF0) ^ (e & 0xFFFF0);
  const uint32_t b = (a >> 1) ^ ((g ^ f) & 0x7FFF8);
  return (b >> 3) ^ (h & 0xFFFF);
}

constexpr uint32_t line_byte_part(uint32_t doubled, uint32_t kind) {
  const uint32_t b = doubled & 0x80FFFF;
  const uint32_t h = b * kChainK1 + kind * kChainK2 + 2090047481u;
  const uint32_t a = ((h >> 5) & 0xFFFF0) ^ (kind & 0xFFFF0);
  const uint32_t c = (a >> 1) ^ ((b ^ 0x10) & 0x7FFF8);
  return (c >> 3) ^ (h & 0xFFFF);
}

constexpr uint32_t line_context(uint32_t doubled, uint32_t kind, uint32_t partial) {
  return line_byte_part(doubled, kind) ^ (partial << 5);
}

constexpr uint32_t score_context(uint32_t doubled, uint32_t score, uint32_t partial) {
  const uint32_t o = doubled & 0x80FF, n = score;
  const uint32_t h = o * kChainK1 + n * kChainK3 - kChainK2;
  const uint32_t a = ((n ^ o) & 0x7FFF8) ^ ((~h >> 6) & 0x7FFF8);
  return (a >> 3) ^ (partial << 2) ^ (h & 0xFFFF);
}

class FinalProbabilityChain {
 public:
  FinalProbabilityChain()
      : bits_refiner_(256), miss_refiner_(65536), line_refiner_(65536), order3_refiner_(131072),
        class_refiner_(65536), score_refiner_(65536) {}

  // Back to the state of a new chain. With `contexts` (per refiner, in the
  // order of construction, every context its calls used since it was new),
  // only those contexts are put back.
  void reset(const std::array<std::span<const uint32_t>, 6>* contexts = nullptr) {
    ProbabilityRefiner* refiners[6] = {&bits_refiner_, &miss_refiner_, &line_refiner_,
                                       &order3_refiner_, &class_refiner_, &score_refiner_};
    for (int k = 0; k < 6; ++k) {
      if (contexts != nullptr)
        refiners[k]->reset((*contexts)[static_cast<size_t>(k)]);
      else
        refiners[k]->reset();
    }
    order3_byte_ = line_byte_ = 0;
    contexts_ = ChainContexts{};
  }
  // The context of each refiner (order of construction) in the last refine
  // from state s.
  std::array<uint32_t, 6> last_contexts(const CodingState& s) const {
    const ChainContexts& x = contexts_;
    return {static_cast<uint32_t>(s.partial_byte), x.miss, x.line, x.order3, x.cls, x.score};
  }
  // Contexts each refiner has (order of construction).
  std::array<uint32_t, 6> context_counts() const {
    return {bits_refiner_.context_count(), miss_refiner_.context_count(), line_refiner_.context_count(),
            order3_refiner_.context_count(), class_refiner_.context_count(), score_refiner_.context_count()};
  }

  // Once per byte (and before the first bit), as soon as the coding state and
  // line_start_kind of the new byte are current: the byte parts of the order3
  // and line contexts.
  void set_byte_contexts(const CodingState& s, int line_start_kind) {
    order3_byte_ = order3_byte_part(s.doubled_history, static_cast<uint32_t>(s.byte1));
    line_byte_ = line_byte_part(s.doubled_history, static_cast<uint32_t>(line_start_kind));
  }

  // Once per bit, after set_byte_contexts of its byte: computes the contexts of
  // the coming refine and starts fetching their rows, which would otherwise
  // miss at the very end of the bit.
  void set_contexts(const CodingState& s) {
    const uint32_t partial = static_cast<uint32_t>(s.partial_byte);
    contexts_ = ChainContexts{
        order3_byte_ ^ (2 * partial),
        miss_context(miss_summary(s.miss_history_low), partial),
        class_context(s.class3_history, s.class2_history, partial),
        line_byte_ ^ (partial << 5),
        score_context(s.doubled_history, static_cast<uint32_t>(miss_score(s.miss_history, s.miss_count)),
                      partial)};
    bits_refiner_.prefetch_context(partial);
    order3_refiner_.prefetch_context(contexts_.order3);
    miss_refiner_.prefetch_context(contexts_.miss);
    class_refiner_.prefetch_context(contexts_.cls);
    line_refiner_.prefetch_context(contexts_.line);
    score_refiner_.prefetch_context(contexts_.score);
  }

  // Refines mixer output p with the contexts of the last set_contexts (from the
  // same state); writes the six refiner outputs (order of construction) to
  // refined and returns the new probability.
  int refine(int p, const CodingState& s, std::array<int, 6>& refined) {
    const ChainContexts& x = contexts_;
    const int r = refiner_rate(s.history_pos);
    const int bit = s.last_bit;
    const int r0 = bits_refiner_.refine_round(p, static_cast<uint32_t>(s.partial_byte), 3, bit);
    const int r3 = order3_refiner_.refine_round((r0 + 7 * p + 5) >> 3, x.order3, std::max(r, 7), bit);
    const int r1 = miss_refiner_.refine_floor(p, x.miss, r + 1, bit);
    const int r4 = class_refiner_.refine_floor(r1, x.cls, r + 1, bit);
    const int r2 = line_refiner_.refine_floor(p, x.line, r, bit);
    const int r5 = score_refiner_.refine_floor(r3, x.score, r, bit);
    refined = {r0, r1, r2, r3, r4, r5};
    // After a recent miss the score refiner counts twice.
    const int sel = (s.miss_history & 0xFF) != 0 ? r5 : r3;
    return (7 * r2 + 3 * sel + 9 * r5 + 12 * r4 + r3 + 12) >> 5;
  }
  // The refiners and the byte parts; the contexts are made anew at every bit.
  void visit_state(StateVisitor& v) {
    for (ProbabilityRefiner* r : {&bits_refiner_, &miss_refiner_, &line_refiner_, &order3_refiner_,
                                  &class_refiner_, &score_refiner_})
      r->visit_state(v);
    v.field(order3_byte_, 0u, order3_refiner_.context_count() - 1);
    v.field(line_byte_, 0u, line_refiner_.context_count() - 1);
  }

  // All three steps at once.
  int refine(int p, const CodingState& s, int line_start_kind, std::array<int, 6>& refined) {
    set_byte_contexts(s, line_start_kind);
    set_contexts(s);
    return refine(p, s, refined);
  }

 private:
  ProbabilityRefiner bits_refiner_;
  ProbabilityRefiner miss_refiner_;
  ProbabilityRefiner line_refiner_;
  ProbabilityRefiner order3_refiner_;
  ProbabilityRefiner class_refiner_;
  ProbabilityRefiner score_refiner_;
  uint32_t order3_byte_ = 0, line_byte_ = 0;
  ChainContexts contexts_{};
};

}  // namespace quire
