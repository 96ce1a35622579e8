// Input shaping, selector contexts and the final probability chain: the
// fixed rules, and that every index stays inside its table for any state.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <memory>
#include <random>

#include "predictor/final_chain.h"
#include "predictor/input_shaping.h"

namespace quire {
namespace {

struct FakeMixer {
  std::array<int16_t, 448> in{};
  int top = 0;
  int input_top() const { return top; }
  void set_input_top(int t) { top = t; }
  // The product is taken in int, so it cannot overflow for these gains, but the cast back to 16
  // bits wraps: 32767 * 7 / 4 = 57342 is stored as -8194. Advancing top makes successive calls
  // walk the list, one gain per position.
  void scale_input(int g) {
    in[top] = static_cast<int16_t>(in[top] * g / 4);
    ++top;
  }
};

TEST(InputGains, OrderInputsScaledInPositionOrder) {
  FakeMixer m;
  for (int k = 0; k < 48; ++k) m.in[k] = static_cast<int16_t>(k % 2 ? -101 : 101);
  m.top = 48;
  EXPECT_EQ(apply_input_gains(m), 6);
  EXPECT_EQ(m.top, 48);
  const int gains[24] = {7, 7, 7, 7, 7, 7, 4, 5, 5, 4, 4, 5, 5, 6, 5, 5, 5, 5, 5, 6, 6, 4, 4, 5};
  for (int k = 0; k < 24; ++k) {
    const int x = k % 2 ? -101 : 101;
    EXPECT_EQ(m.in[24 + k], x * gains[k] / 4) << "position " << 24 + k;  // truncates toward zero
    EXPECT_EQ(m.in[k], k % 2 ? -101 : 101);
  }
  // With only six inputs there is nothing to scale: the result is 0 and top must not move.
  FakeMixer first_byte;
  first_byte.top = 6;
  EXPECT_EQ(apply_input_gains(first_byte), 0);
  EXPECT_EQ(first_byte.top, 6);
}

// A sink whose list can be written in place takes the one-pass form; it must
// equal the stepwise one for every value.
struct FakeArrayMixer : FakeMixer {
  int16_t* inputs() { return in.data(); }
};

TEST(InputGains, OnePassEqualsStepwiseForEveryValue) {
  // Positions 24 to 47 hold v + 24 to v + 47, so a step of 24 makes the scaled values follow on
  // without a gap. The last two steps wrap past 32767 and supply the lowest values. Each value
  // thus meets some gain, though not each gain.
  for (int v = -32768; v <= 32767; v += 24) {
    FakeMixer stepwise;
    FakeArrayMixer one_pass;
    for (int k = 0; k < 48; ++k) stepwise.in[k] = one_pass.in[k] = static_cast<int16_t>(v + k);
    stepwise.top = one_pass.top = 48;
    ASSERT_EQ(apply_input_gains(one_pass), apply_input_gains(stepwise));
    ASSERT_EQ(one_pass.top, stepwise.top);
    ASSERT_EQ(one_pass.in, stepwise.in) << "from " << v;
  }
}

// The form the predictor runs against the definition: every 16-bit value at
// every scaled position.
TEST(InputGains, ScaledInputsEqualTheDefinitionForEveryValue) {
  for (int v = -32768; v <= 32767; ++v) {
    std::array<int16_t, kScaledOrderInputs> fast{}, want{};
    // Adding 977 * k modulo 65536 only shifts the sweep, so each position still sees all 16-bit
    // values, while neighbours differ and a value scaled at the wrong position shows up.
    for (int k = 0; k < kScaledOrderInputs; ++k) fast[k] = want[k] = static_cast<int16_t>(v + 977 * k);
    scale_order_inputs(fast.data());
    scale_order_inputs_scalar(want.data());
    ASSERT_EQ(fast, want) << "from " << v;
  }
}

// Inputs 42, 43, 46 and 45 are copied to 35, 41, 248 and 254 at 5/4 of their value: x[42] = 43
// gives 215 / 4 = 53. Input 47 is scaled in place, 160 to 200. A zero in x[5] clears all five
// targets, while a negative x[5] counts as a prediction.
TEST(AmplifiedCopies, OnlyWhenBothLastByteMapsPredict) {
  std::array<int16_t, 440> x{};
  for (int k = 0; k < 440; ++k) x[k] = static_cast<int16_t>(k + 1);
  x[47] = 160;
  amplify_order8_inputs(x.data());
  EXPECT_EQ(x[35], 5 * 43 / 4);
  EXPECT_EQ(x[41], 5 * 44 / 4);
  EXPECT_EQ(x[47], 200) << "the no-state 128 scaled twice";
  EXPECT_EQ(x[248], 5 * 47 / 4);
  EXPECT_EQ(x[254], 5 * 46 / 4);
  x[5] = 0;
  amplify_order8_inputs(x.data());
  for (int k : {35, 41, 47, 248, 254}) EXPECT_EQ(x[k], 0) << k;
  x[5] = -7;
  x[42] = -7;
  amplify_order8_inputs(x.data());
  EXPECT_EQ(x[35], -8) << "-35 / 4 truncates toward zero";
}

TEST(SelectorContexts, FirstBitOfAByte) {
  auto state = std::make_unique<CodingState>();
  CodingState& s = *state;
  s.byte1 = 0x20;
  s.class3_history = 0x2B;
  s.class2_history = 0x1F3;
  const SelectorInputs in{2, 9, 1, 0x0C, 0xFF};
  const auto sel = selector_contexts(s, in);
  // Worked out, the expected values are 763, 767, 0, 235, 536 and 255. Here 0x2B >> 2 is 0x0A,
  // which the mask 0x0E leaves whole.
  EXPECT_EQ(sel[0].value, 1 + ((0x2B >> 2) & 0x0E) + 0xF0 + 512);
  EXPECT_EQ(sel[1].value, 512 + 3 + 2 * 0x7E);
  EXPECT_EQ(sel[2].value, 0);
  EXPECT_EQ(sel[3].value, 16 * 0x0C + 0x2B);
  EXPECT_EQ(sel[4].value, 0x10 + 8 + 256 + 256) << "space enters as 0x10";
  EXPECT_EQ(sel[5].value, 0xFF);
}

TEST(SelectorContexts, EveryValueInsideItsRange) {
  auto state = std::make_unique<CodingState>();
  CodingState& s = *state;
  std::mt19937 rng(5);
  int total = 0;
  for (int n = 0; n < 200000; ++n) {
    s.bit_index = static_cast<int>(rng() % 8);
    // A partial byte is a leading 1 followed by the bits seen so far, so bit index 3 gives 8 to
    // 15. Other pairings cannot occur in coding and would test nothing useful.
    s.partial_byte = static_cast<int>((1u << s.bit_index) | (rng() & ((1u << s.bit_index) - 1)));
    s.byte1 = static_cast<int>(rng() & 255);
    s.class2_history = rng();
    s.class3_history = rng();
    const SelectorInputs in{static_cast<int>(rng() % 7), static_cast<int>(rng() % 3) * 100,
                            static_cast<int>(rng() & 1), static_cast<uint32_t>(rng()),
                            static_cast<uint32_t>(rng())};
    total = 0;
    for (const Selector& sel : selector_contexts(s, in)) {
      ASSERT_GE(sel.value, 0);
      ASSERT_LT(sel.value, sel.range) << "bit " << s.bit_index;
      total += sel.range;
    }
  }
  // The total restarts for each state, so this is the sum of one call's ranges, taken from the
  // last state.
  EXPECT_EQ(total, 8968);
}

TEST(FinalChain, RefinerRateFollowsThePosition) {
  // The cases stand on both sides of each change. A bound still has the old rate: 3932160 gives 6
  // and 3932161 gives 7. The rate is not monotonic, as it drops from 8 back to 7 at 58896836.
  const std::pair<uint32_t, int> cases[] = {{0, 6},         {3932160, 6},  {3932161, 7},
                                            {15728640, 7},  {15728641, 8}, {58896835, 8},
                                            {58896836, 7},  {61385266, 7}};
  for (auto [pos, r] : cases) EXPECT_EQ(refiner_rate(pos), r) << pos;
}

TEST(FinalChain, MissScoreAndSummary) {
  // The second argument is the number of ones in the low eight bits of the first, the pairing
  // CodingState keeps in miss_count: 0x7F goes with 7.
  EXPECT_EQ(miss_score(0, 0), 0);
  EXPECT_EQ(miss_score(1, 1), 5);
  EXPECT_EQ(miss_score(0x7F, 7), 9) << "24 before the cap";
  EXPECT_EQ(miss_score(0x100, 0), 0) << "only the low eight bits count";
  const std::pair<uint32_t, uint32_t> summaries[] = {
      {0x0101, 257}, {0x0103, 259}, {0, 0}, {0x0F00, 256}, {0x1000, 512},
      {0x100000, 1024}, {0x0201, 1 + 256}, {0x0202 | 0x0400, 2 + 256 + 512}, {0x0603, 3 + 512}};
  for (auto [m, v] : summaries) EXPECT_EQ(miss_summary(m), v) << std::hex << m;
}

TEST(FinalChain, ContextsInsideTheirRefiners) {
  std::mt19937 rng(9);
  for (int n = 0; n < 300000; ++n) {
    // The partial byte is drawn from 1 to 255 because its leading 1 means it is not 0. The
    // histories take any 32-bit value, so the context functions must do their own masking.
    const uint32_t a = rng(), b = rng(), partial = 1 + rng() % 255, byte1 = rng() & 255;
    ASSERT_LT(order3_context(a, byte1, partial), 131072u);
    ASSERT_LT(miss_context(miss_summary(b), partial), 65536u);
    ASSERT_LT(class_context(a, b, partial), 65536u);
    ASSERT_LT(line_context(a, rng() % 16, partial), 65536u);
    ASSERT_LT(score_context(a, rng() % 10, partial), 65536u);
  }
}

// The byte parts of the contexts, set once per byte as the predictor does,
// give what setting everything at every bit gives.
TEST(FinalChain, ByteContextsOncePerByteEqualEveryBit) {
  auto stepped = std::make_unique<FinalProbabilityChain>();
  auto whole = std::make_unique<FinalProbabilityChain>();
  auto s = std::make_unique<CodingState>();
  std::mt19937 rng(13);
  std::array<int, 6> r1{}, r2{};
  for (int byte = 0; byte < 3000; ++byte) {
    s->doubled_history = rng();
    s->byte1 = static_cast<int>(rng() & 255);
    const int kind = static_cast<int>(rng() % 16);
    // The byte contexts are set before the first bit and must hold for all eight, so the fields
    // they come from change only in this outer loop. Both chains see the same inputs throughout,
    // as each refine call also trains, and a single wrong context could surface later.
    stepped->set_byte_contexts(*s, kind);
    for (int bit = 0; bit < 8; ++bit) {
      s->partial_byte = (1 << bit) | static_cast<int>(rng() & ((1u << bit) - 1));
      s->miss_history = rng(), s->miss_history_low = rng(), s->last_bit = static_cast<int>(rng() & 1);
      // Random histories break the link between miss_history and its count, so the count is
      // rebuilt before either chain reads it.
      s->miss_count = std::popcount(s->miss_history & 0xFF);
      const int p = static_cast<int>(rng() % 4096);
      stepped->set_contexts(*s);
      ASSERT_EQ(stepped->refine(p, *s, r1), whole->refine(p, *s, kind, r2)) << byte << " " << bit;
      ASSERT_EQ(r1, r2);
    }
  }
}

TEST(FinalChain, FreshChainReturnsAboutItsInput) {
  auto chain = std::make_unique<FinalProbabilityChain>();
  auto state = std::make_unique<CodingState>();
  std::array<int, 6> refined{};
  // The first call trains context 0 on the current bit and returns near the input.
  const int p = chain->refine(2047, *state, 0, refined);
  for (int r : refined) EXPECT_EQ(r, 2047);
  // The weights 7, 3, 9, 12 and 1 add up to 32, which the shift by 5 divides out. With all parts
  // at 2047 the sum is 65504 + 12, and the result is 2047 again.
  EXPECT_EQ(p, (7 * 2047 + 3 * 2047 + 9 * 2047 + 12 * 2047 + 2047 + 12) >> 5);
}

}  // namespace
}  // namespace quire
