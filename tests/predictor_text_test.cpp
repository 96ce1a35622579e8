// The text model's state: words and their hashes, code slots, spaces, lines
// and follow tables, stepped byte by byte as the model steps it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "predictor/coding_state.h"
#include "predictor/text_state.h"

namespace quire {
namespace {

class TextStateTest : public testing::Test {
 protected:
  // Bits go in highest first, and advance runs only once all eight have made the byte complete.
  // end_sentence follows at once, so a test that needs the state between the two must feed its
  // byte by hand.
  void bytes(const std::vector<int>& list) {
    for (int c : list) {
      for (int i = 7; i >= 0; --i) s.take_bit((c >> i) & 1);
      t.advance(s);
      t.end_sentence();
    }
  }
  void text(const std::string& str) { bytes(std::vector<int>(str.begin(), str.end())); }
  // Moves past the positions where every word takes the shared slot.
  void skip_uncoded_start() { s.history_pos = kFirstCodedWordEnd + 100; }

  std::unique_ptr<CodingState> state = std::make_unique<CodingState>();
  CodingState& s = *state;
  TextState t;
};

TEST_F(TextStateTest, WordEndsAtANonWordByte) {
  text("!ab ");
  // The '!' adds nothing to the word. The space that ends the word stores its hash times 83 and
  // clears the running one.
  const uint32_t word = 526 * 0x61 + 0x62;
  EXPECT_EQ(t.word1_hash, 83 * word);
  EXPECT_EQ(t.word_hash, 0u);
  EXPECT_EQ(t.word_token, 0x20u);
  EXPECT_EQ(t.word_slot, kSharedWordSlot);
  EXPECT_EQ(t.first_word_hash, word);
  EXPECT_EQ(t.word_count, 1);
  text("c");
  EXPECT_EQ(t.word_token, 271u * 0x63);
}

TEST_F(TextStateTest, NewlineAndSentenceEnd) {
  text("ab cd\n");
  EXPECT_EQ(t.word1_hash, 46u);
  EXPECT_EQ(t.word2_hash, 46u);
  EXPECT_EQ(t.word3_hash, 46u);
  EXPECT_EQ(t.word_count, 0);
  EXPECT_EQ(t.line_break_pos, 5);
  EXPECT_EQ(t.word_char_history, 0u);
  // A sentence end: the byte's contexts see the word, the state after them 46.
  text("ef");
  for (int i = 7; i >= 0; --i) s.take_bit((0x2E >> i) & 1);  // '.' without the sentence step
  // Read before advance, while the word is still open: ending it moves this hash to second place
  // times 53, and the sentence step moves it to third times 37.
  const uint32_t w2 = t.word1_hash;
  t.advance(s);
  const uint32_t ended = 83 * (526 * 0x65 + 0x66);
  EXPECT_EQ(t.word1_hash, ended);
  EXPECT_TRUE(t.sentence_end);
  t.end_sentence();
  EXPECT_EQ(t.word1_hash, 46u);
  EXPECT_EQ(t.word2_hash, 41 * ended);
  EXPECT_EQ(t.word3_hash, 37 * (53 * w2));
}

TEST_F(TextStateTest, WordCountStopsAt63) {
  for (int k = 0; k < 70; ++k) text("a ");
  EXPECT_EQ(t.word_count, 63);
  EXPECT_EQ(t.first_word_hash, 0x61u);
}

TEST(WordCodeSlot, RangesAndOutsideCombinations) {
  const uint32_t coded = kFirstCodedWordEnd;
  struct Case {
    int b2, b3, b4, b5;
    uint32_t pos;
    int slot;
  };
  // One-byte slots are b2 - 123. Two-byte slots are 80 * b3 + b2 - 16683: 0x80 and 0xD0 give 16640
  // + 128 - 16683 = 85. Three-byte slots start at 3925 and grow by 2560 per step of b4 above 0xF0:
  // 3925 + 2560 * 15 + 80 * 31 + 79 = 44884. A 0x0C takes the byte after it out of the code, so
  // the last row uses the two-byte formula and gives 3972.
  const Case cases[] = {
      {0x7F, 0x90, 0x90, 0x90, coded, kSharedWordSlot},       // last byte no code
      {0x90, 0x0C, 0x90, 0x90, coded, kSharedWordSlot},       // escaped
      {0x90, 0x90, 0x90, 0x90, coded - 1, kSharedWordSlot},   // too early
      {0x80, 0x41, 0x00, 0x00, coded, 5},                     // one-byte codes 5..84
      {0xCF, 0x20, 0x00, 0x00, coded, 84},
      {0x85, 0x90, 0x0C, 0x00, coded, 0x85 - 123},
      {0x80, 0xD0, 0x41, 0x00, coded, 85},                    // two-byte codes 85..3,924
      {0xCF, 0xFF, 0x20, 0x00, coded, 3924},
      {0x80, 0xD0, 0xF0, 0x20, coded, 3925},                  // three-byte codes 3,925..44,884
      {0xCF, 0xEF, 0xFF, 0x20, coded, 44884},
      {0x80, 0x80, 0x41, 0x00, coded, kSharedWordSlot},       // -6,315: outside
      {0xFF, 0xFF, 0xFF, 0x00, coded, kSharedWordSlot},       // 46,212: outside
      {0xFF, 0xFF, 0xFF, 0x0C, coded, 80 * 0xFF + 0xFF - 16683},
  };
  for (const Case& c : cases)
    EXPECT_EQ(word_code_slot(c.b2, c.b3, c.b4, c.b5, c.pos), c.slot)
        << std::hex << c.b2 << " " << c.b3 << " " << c.b4 << " " << c.b5;
  // The slot indexes word_successor, so no byte pair, valid code or not, may give one outside the
  // table.
  for (int b2 = 0; b2 < 256; ++b2)
    for (int b3 = 0; b3 < 256; ++b3)
      for (int b4 : {0x00, 0x0C, 0x80, 0xF0, 0xFF}) {
        const int slot = word_code_slot(b2, b3, b4, 0, coded);
        ASSERT_TRUE(slot >= 0 && slot < kWordSuccessorSize) << b2 << " " << b3 << " " << b4;
      }
}

TEST_F(TextStateTest, SuccessorOfTheSameSlotTwiceReadsBeforeWriting) {
  skip_uncoded_start();
  bytes({0x20, 0x90, 0x20});  // word 0x90 ends: slot 0x90 - 123 = 21
  EXPECT_EQ(t.word_slot, 21);
  // Had the write come first, the context would be 63487 * 0x90 instead of 0.
  bytes({0x90, 0x20});  // again: reads entry 21 before the previous word writes it
  EXPECT_EQ(t.word_successor_ctx, 0u);
  EXPECT_EQ(t.word_successor[21], 0x90u);
  bytes({0x91, 0x20});  // slot 22; entry 21 learns that 0x91 followed
  EXPECT_EQ(t.word_slot, 22);
  // Entry 21 now holds 0x91 in place of 0x90: a later follower overwrites the earlier one.
  bytes({0x90, 0x20});
  EXPECT_EQ(t.word_successor_ctx, 63487u * 0x91);
}

TEST_F(TextStateTest, OutsideSlotLeavesTheRestUnchanged) {
  skip_uncoded_start();
  bytes({0x20, 0x91, 0x20});  // slot 22
  // 80 * 0x80 + 0x80 - 16683 is -6315, hence the shared slot. Entry 22 still learns the word's
  // hash, 67456, which needs more than 16 bits.
  bytes({0x41, 0x80, 0x80, 0x20});  // word 0x80 0x80 after 0x41: outside the table
  EXPECT_EQ(t.word_slot, kSharedWordSlot);
  EXPECT_EQ(t.word_successor_ctx, 63487u * t.word_successor[kSharedWordSlot]);
  EXPECT_EQ(t.word_successor[22], 526u * 0x80 + 0x80);
}

TEST_F(TextStateTest, SpacesAndWordBytes) {
  EXPECT_EQ(t.space_count, 1);
  // The count starts at 1, gains 40 and loses the 8 spaces that leave the 32-bit history: 33. The
  // two bytes after them push out two more, giving 31.
  for (int k = 0; k < 40; ++k) text(" ");
  EXPECT_EQ(t.space_history, 0xFFFFFFFFu);
  EXPECT_EQ(t.space_count, 33);
  text("a\x0C");
  EXPECT_EQ(t.space_history & 3, 0u);
  EXPECT_EQ(t.word_char_history & 3, 3u);
  EXPECT_EQ(t.space_count, 31);
}

TEST_F(TextStateTest, LineStart) {
  text("\n   A");
  EXPECT_EQ(t.line_start_char, 0x41);
  EXPECT_EQ(t.line_start_kind, 1);
  EXPECT_EQ(t.line_start_flag, 1);
  text("\n{");
  EXPECT_EQ(t.line_start_char, 96);
  EXPECT_EQ(t.line_start_kind, 15);
  EXPECT_EQ(t.line_start_flag, 0);
  // A double bracket gives the same 96 as '{' but another kind and flag; the single bracket below
  // keeps its own 0x5B.
  text("\n[[x]] ");
  EXPECT_EQ(t.line_start_char, 96);
  EXPECT_EQ(t.line_start_kind, 1);
  EXPECT_EQ(t.line_start_flag, 1);
  text("\n[x ");
  EXPECT_EQ(t.line_start_char, 0x5B);
  EXPECT_EQ(t.line_start_kind, 14);
  text("\n7");
  EXPECT_EQ(t.line_start_kind, 2);
}

TEST_F(TextStateTest, ColumnAndByteAbove) {
  text("a");
  EXPECT_EQ(t.column, 3) << "before the first newline";
  EXPECT_EQ(t.byte_above, 'a');
  text("bcdefghijklmnopqrstuvwxyz0123456789");
  EXPECT_EQ(t.column, 31);
  text("\n");
  EXPECT_EQ(t.column, 1);
  EXPECT_EQ(t.byte_above, 0) << "position 2^26 - 1";
  // Newlines now stand at 36 and 39 and the next byte goes to 42: the column is 42 - 39 = 3, and
  // the byte above is at 36 + 3 = 39, the second newline.
  text("xy\nAB");
  EXPECT_EQ(t.column, 3);
  EXPECT_EQ(t.byte_above, '\n');
}

TEST_F(TextStateTest, FollowTablesAndLastSeen) {
  text("abcabd");
  EXPECT_EQ(t.follow_byte['b'], (uint32_t{'c'} << 8) | 'd');
  EXPECT_EQ(t.follow_pair['a' * 256 + 'b'], ('c' << 8) | 'd');
  EXPECT_EQ(t.follow1_ctx, (t.follow_byte['d'] << 8) | 'd');
  EXPECT_EQ(t.follow2_ctx, (uint32_t{t.follow_pair['b' * 256 + 'd']} << 16) | ('b' * 256 + 'd'));
  EXPECT_EQ(t.take_last_seen(s), 6u) << "first time: the position itself";
  text("xd");
  // The first call recorded position 6 for 'd' and the position is now 8, so the distance is 2.
  EXPECT_EQ(t.take_last_seen(s), 2u);
}

}  // namespace
}  // namespace quire
