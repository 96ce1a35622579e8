// The repeat model: finding a match of seven or more bytes, its two inputs,
// and where a match ends.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "coding/numeric.h"
#include "predictor/coding_state.h"
#include "predictor/repeat_model.h"

namespace quire {
namespace {

struct Recorder {
  void add_input(int v) { inputs.push_back(v); }
  std::vector<int> inputs;
};

class RepeatModelTest : public testing::Test {
 protected:
  // Codes the bytes bit by bit and returns the inputs of the last bit fed.
  std::vector<int> feed(const std::vector<int>& bytes, int bits_of_last = 8) {
    Recorder r;
    for (size_t k = 0; k < bytes.size(); ++k) {
      const int n = k + 1 == bytes.size() ? bits_of_last : 8;
      for (int i = 7; i > 7 - n; --i) {
        s.take_bit((bytes[k] >> i) & 1);
        r.inputs.clear();
        model->predict_bits(r, s);
      }
    }
    return r.inputs;
  }
  std::vector<int> bit(int b) {
    Recorder r;
    s.take_bit(b);
    model->predict_bits(r, s);
    return r.inputs;
  }
  std::unique_ptr<CodingState> state = std::make_unique<CodingState>();
  CodingState& s = *state;
  std::unique_ptr<RepeatModel> model = std::make_unique<RepeatModel>();
};

TEST_F(RepeatModelTest, SevenAgreeingBytesGiveTheShortestMatch) {
  const std::vector<int> seven = {0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67};
  std::vector<int> bytes = {0x30};
  bytes.insert(bytes.end(), seven.begin(), seven.end());
  bytes.insert(bytes.end(), {0x55, 0x01, 0x31});
  bytes.insert(bytes.end(), seven.begin(), seven.end());
  std::vector<int> in = feed(bytes);
  EXPECT_EQ(model->match_length(), 7);
  EXPECT_EQ(s.history_at(model->match_ptr()), 0x55);
  // 0x55 begins with a 0 bit: log16[7] = 44 and L = 14, both negated.
  EXPECT_EQ(in, (std::vector<int>{-352, -336}));
}

// A phrase of letters, '.', the phrase again: a long match that predicts '.'.
std::vector<int> phrase_twice(int length, int step) {
  std::vector<int> text;
  for (int k = 0; k < length; ++k) text.push_back(0x61 + (k * step) % 26);
  std::vector<int> bytes = text;
  bytes.push_back(0x2E);
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

TEST_F(RepeatModelTest, InputsFollowTheLength) {
  std::vector<int> in = feed(phrase_twice(40, 7));
  const int length = model->match_length();
  ASSERT_GT(length, 16);
  // The predicted byte is 0x2E = 0b00101110: first bit 0.
  const int l = std::min(length + 16, 86);
  EXPECT_EQ(in, (std::vector<int>{-8 * log16[length], -l * 8 * 3}));
  // After its first two bits (0, 0) comes a 1.
  bit(0);
  in = bit(0);
  EXPECT_EQ(in, (std::vector<int>{8 * log16[length], l * 8 * 3}));
  // A wrong bit ends the match at once.
  in = bit(0);
  EXPECT_EQ(in, (std::vector<int>{0, 0}));
  EXPECT_EQ(model->match_length(), 0);
}

TEST_F(RepeatModelTest, WrongLastBitIsCaughtAtTheByteStep) {
  feed(phrase_twice(30, 5));
  ASSERT_GT(model->match_length(), 0);
  std::vector<int> in;
  for (int i = 7; i >= 1; --i) in = bit((0x2F >> i) & 1);  // agrees with 0x2E so far
  EXPECT_LT(in[0], 0) << "the predicted last bit is 0";
  bit(1);
  EXPECT_EQ(model->match_length(), 0);
}

TEST(RepeatModelSlot, SlotIsARotationOfTheSevenByteHash) {
  for (uint32_t seed : {1u, 0x12345678u, 0xFFFFFFFFu}) {
    const uint32_t last4 = seed * 2654435761u, last8 = seed ^ 0xA5A5A5A5u;
    const uint32_t x = last4 * 227151101u + (last8 & 0xFFFFFF) * 2078446785u;
    const uint32_t rotated = ((x >> 13) | (x << 19)) & 0xFFFFFF;
    EXPECT_EQ(RepeatModel::slot_of(last4, last8), rotated);
    EXPECT_EQ(RepeatModel::slot_of(last4, last8 | 0xFF000000u), rotated) << "only 7 bytes count";
  }
}

// The slot fetched ahead at the byte's seventh bit is the one the byte step
// then reads, whichever the last bit.
TEST(RepeatModelSlot, NextSlotIsTheByteStepsSlot) {
  for (int last_bit = 0; last_bit < 2; ++last_bit) {
    auto state = std::make_unique<CodingState>();
    uint32_t x = 12345;
    for (int n = 0; n < 40 * 8; ++n) {
      if (state->bit_index == 7) {
        const uint32_t expected = RepeatModel::next_slot(*state, last_bit);
        ASSERT_TRUE(state->take_bit(last_bit));
        ASSERT_EQ(RepeatModel::slot_of(state->last4, state->last8_hi), expected) << "byte " << n / 8;
      } else {
        x = x * 1103515245u + 12345u;
        state->take_bit(static_cast<int>(x >> 30) & 1);
      }
    }
  }
}

}  // namespace
}  // namespace quire
