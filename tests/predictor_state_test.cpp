// The coding state: byte registers, class histories, marks, flags and misses;
// and the order hashes with the echo of phrase marks.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

#include "predictor/coding_state.h"
#include "predictor/order_context_model.h"

namespace quire {
namespace {

// Feeds whole bytes, most significant bit first, at a fixed probability.
void feed(CodingState& s, std::initializer_list<int> bytes) {
  // The probability is left as the caller set it, so the miss records depend on that value.
  for (int c : bytes)
    for (int i = 7; i >= 0; --i) s.take_bit((c >> i) & 1);
}

class CodingStateTest : public testing::Test {
 protected:
  std::unique_ptr<CodingState> state = std::make_unique<CodingState>();
  // Members are initialised in the order declared, so state has to stand above the reference bound
  // to it.
  CodingState& s = *state;
};

TEST_F(CodingStateTest, CompletedByteGoesToHistoryAndRegisters) {
  feed(s, {0x41, 0x42, 0x43, 0x44, 0x45, 0x46});
  EXPECT_EQ(s.history_pos, 6u);
  EXPECT_EQ(s.history[5], 0x46);
  EXPECT_EQ(s.partial_byte, 1);
  EXPECT_EQ(s.bit_index, 0);
  EXPECT_EQ(s.byte1, 0x46);
  EXPECT_EQ(s.byte5, 0x42);
  EXPECT_EQ(s.last4, 0x43444546u);
  // The newest byte is the lowest of last4, and older ones move up into last8_hi. Six bytes fill
  // only two of its four places, hence 0x4142.
  EXPECT_EQ(s.last8_hi, 0x4142u);
  EXPECT_EQ(s.doubled_history, 0x43444546u);
  s.take_bit(1);
  s.take_bit(0);
  EXPECT_EQ(s.partial_byte, 0b110);
  EXPECT_EQ(s.bit_index, 2);
}

// What a mark byte should do beyond the effects common to all marks: ors_class2 sets the class
// before the mark's own to 3, and sets_byte2 makes byte2 read 0x2E instead of the true previous
// byte.
struct MarkCase {
  int mark;
  bool ors_class2;
  bool sets_byte2;
};

TEST_F(CodingStateTest, MarkBytes) {
  for (const MarkCase& m : {MarkCase{0x21, false, false}, MarkCase{0x4F, false, true},
                            MarkCase{0x2E, true, true}, MarkCase{0x4D, true, true},
                            MarkCase{0x29, true, true}, MarkCase{0x52, true, true}}) {
    CodingState t;
    feed(t, {0x61, 0x62});
    const uint32_t class2 = t.class2_history, class3 = t.class3_history;
    feed(t, {m.mark});
    SCOPED_TRACE(m.mark);
    // Multiplying by 257 repeats the byte, so the mark enters this history twice: 0x21 becomes
    // 0x2121.
    EXPECT_EQ(t.doubled_history & 0xFFFF, static_cast<uint32_t>(m.mark * 257));
    EXPECT_EQ(t.boundary_class_history & 0x3FF, 0x3FFu);
    // The class before the mark is overwritten with 4, then everything moves up three bits to make
    // room for the mark's own class.
    EXPECT_EQ(t.class3_history, class3_table[m.mark] + 8 * ((class3 & ~7u) + 4));
    const uint32_t plain = class2_table[m.mark] + 4 * class2;
    EXPECT_EQ(t.class2_history, m.ors_class2 ? (plain | 0x0C) : plain);
    EXPECT_EQ(t.byte2, m.sets_byte2 ? 0x2E : 0x62);
    EXPECT_EQ(t.byte3, 0x61) << "byte3 keeps the true byte";
    feed(t, {0x63});
    // The replaced byte2 moves on as any other does, so a 0x2E put there reaches byte3 one byte
    // later.
    EXPECT_EQ(t.byte3, m.sets_byte2 ? 0x2E : 0x62);
  }
}

TEST_F(CodingStateTest, NewlineIsNoMark) {
  feed(s, {0x61, 0x0A});
  EXPECT_EQ(s.class2_history & 0x3C, 0x3Cu);
  EXPECT_EQ(s.boundary_class_history & 0x0C, 0x0Cu);
  // Unlike a mark, the newline enters only once.
  EXPECT_EQ(s.doubled_history, 0x610Au);
  EXPECT_EQ(s.byte2, 0x61);
}

TEST_F(CodingStateTest, ByteAfterTwelve) {
  feed(s, {12, 0x30});  // class of 0x30 is 1, but it enters as class 2
  // The substitution reaches only the boundary history; class2_history still gets the true class,
  // 1.
  EXPECT_EQ(s.boundary_class_history & 3, 2u);
  EXPECT_EQ(s.class2_history & 3, 1u);
  feed(s, {12, 0x90});
  EXPECT_EQ(s.word_flag, 1);
  feed(s, {0x20, 0x90});
  EXPECT_EQ(s.word_flag, 0);
}

TEST_F(CodingStateTest, Flags) {
  const std::pair<int, int> bracket[] = {{0x80, 1}, {0xCF, 1}, {0xD0, 0}, {0x5D, 1}, {0x29, 1},
                                         {0x4C, 1}, {0x41, 0}};
  for (auto [c, want] : bracket) {
    CodingState t;
    // A fresh state and a leading space keep the cases apart, since the flag also depends on the
    // byte before, as the pair of 0x5B below shows.
    feed(t, {0x20, c});
    EXPECT_EQ(t.bracket_flag, want) << c;
  }
  feed(s, {0x5B});
  EXPECT_EQ(s.bracket_flag, 1);
  feed(s, {0x5B});
  EXPECT_EQ(s.bracket_flag, 0) << "the second of a pair clears it";
  const std::pair<int, int> word[] = {{0xD0, 1}, {0x07, 1}, {0x0C, 1}, {0x40, 1}, {0x61, 1},
                                      {0x7A, 1}, {0x09, 1}, {0x20, 1}, {0x41, 0}, {0x80, 0}};
  for (auto [c, want] : word) {
    CodingState t;
    feed(t, {0x41, c});
    EXPECT_EQ(t.word_flag, want) << c;
  }
}

// The two records use different thresholds. When a 1 comes, the losing share is 4096 -
// probability: 2048 at index 2 is too small for miss_history but enough for miss_history_low, and
// 96 is too small for both.
TEST_F(CodingStateTest, MissRecords) {
  // The probability the coder gave to the bit that did not occur.
  s.probability = 2047;
  s.take_bit(0);  // 2048 >= 1952 (row A, index 1)
  EXPECT_EQ(s.miss_history & 1, 1u);
  EXPECT_EQ(s.miss_history_low & 1, 1u);
  s.probability = 2048;
  s.take_bit(1);  // 4096 - 2048 = 2048 < 2336 (row A, index 2)
  EXPECT_EQ(s.miss_history & 1, 0u);
  EXPECT_EQ(s.miss_history_low & 1, 1u);
  s.probability = 4000;
  s.take_bit(1);  // 96: no miss
  EXPECT_EQ(s.miss_history_low & 1, 0u);
  // miss_count follows the low eight bits of miss_history.
  for (int k = 0; k < 20; ++k) {
    // The losing share alternates between 3996 and 96. Twenty steps push early records out of the
    // eight-bit window, so the count must fall as well as rise.
    s.probability = (k % 3) ? 100 : 4000;
    s.take_bit(1);
    ASSERT_EQ(s.miss_count, __builtin_popcount(s.miss_history & 0xFF));
  }
}

TEST_F(CodingStateTest, CompletingBitUsesIndexZeroThresholds) {
  for (int i = 0; i < 7; ++i) s.take_bit(1);
  s.probability = 4096 - 1700;  // the 0 that did not occur had 1700: a miss at index 0 only
  s.take_bit(1);
  EXPECT_EQ(s.miss_history & 1, 1u);
  for (int i = 0; i < 7; ++i) s.take_bit(1);
  // At index 7 a share of 880 would miss neither threshold row's lower bound of 896, so a recorded
  // miss proves that index 0 was used.
  s.probability = 4096 - 880;  // between row B at index 0 (864) and index 7 (896)
  s.take_bit(1);
  EXPECT_EQ(s.miss_history_low & 1, 1u);
  EXPECT_EQ(s.miss_history & 1, 0u);
}

class OrderHashTest : public testing::Test {
 protected:
  void bytes(std::initializer_list<int> list) {
    for (int c : list) {
      feed(s, {c});
      // The hashes advance once per completed byte; feeding the whole list first would leave out
      // the steps between.
      advance_order_hashes(s);
    }
  }
  std::unique_ptr<CodingState> state = std::make_unique<CodingState>();
  CodingState& s = *state;
};

TEST_F(OrderHashTest, PolynomialOfTheLastBytes) {
  bytes({0x41, 0x42, 0x43});
  EXPECT_EQ(s.order_hash[1], 0x43u);
  EXPECT_EQ(s.order_hash[2], 257u * 0x42 + 0x43);
  // Each order extends the next lower hash as it stood one byte earlier: 257 * 0x41 + 0x42 = 16771
  // was order 2 after two bytes, and 251 * 16771 + 0x43 gives order 3. An update must therefore
  // read the old lower hash.
  EXPECT_EQ(s.order_hash[3], 251u * (257u * 0x41 + 0x42) + 0x43);
  EXPECT_EQ(s.order_hash[0], 0u);
}

TEST_F(OrderHashTest, EchoOfAMark) {
  bytes({0x20, 0x2E, 0x41});
  EXPECT_EQ(s.order_hash[2], 0x41u) << "as if a zero followed the mark";
  // The byte step appends byte1 after the echo; here only the echo is checked.
  EXPECT_EQ(s.echo_history, 0x2Eu);
}

TEST_F(OrderHashTest, NoEchoForRunsOrOtherMarks) {
  const std::initializer_list<int> cases[] = {{0x20, 0x2E, 0x2E, 0x41}, {0x20, 0x4D, 0x41},
                                              {0x0A, 0x0A, 0x41}};
  for (const auto& c : cases) {
    CodingState t;
    for (int b : c) {
      feed(t, {b});
      advance_order_hashes(t);
    }
    EXPECT_EQ(t.echo_history, 0u);
    // Without an echo the true previous byte stays in the hash. history_pos is one past the newest
    // byte, so minus 2 is the byte before 0x41; for 0x4D the hash is 257 * 77 + 65 = 19854.
    EXPECT_EQ(t.order_hash[2], 257u * t.history_at(t.history_pos - 2) + 0x41);
  }
  bytes({0x61, 0x0A, 0x62});
  EXPECT_EQ(s.echo_history, 0x0Au) << "a single newline is echoed";
}

}  // namespace
}  // namespace quire
