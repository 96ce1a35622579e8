/*
 * Checks the context history map from the bottom up: slot-order codes and bucket search on
 * hand-built buckets, then whole maps driven bit by bit, and last two equal maps fed through
 * different sinks. MapRunner plays the map's owner, while MapSharedState carries the generator,
 * probability tables, input mode and context counter that the map's calls share. Order matters:
 * contexts are set before the call for bit position 0, and a call first applies the bit decoded
 * before it. The effect of a byte's last bit and its run information therefore appear only after
 * the next byte's first call, which is why many tests begin one more byte before looking into a
 * slot.
 */
#include "components/context_history_map.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

namespace quire {
namespace {

// ---------------------------------------------------------------------------
// Slot order codes and bucket search

TEST(SlotOrder, CodesRoundTripForEveryOrder) {
  std::set<int> codes;
  for (int f = 0; f < 7; ++f) {
    for (int s = 0; s < 7; ++s) {
      for (int t = 0; t < 7; ++t) {
        if (f == s || f == t || s == t) continue;
        // The index packs three different slot numbers, 0 to 6, into 3 bits each. The code keeps
        // the first in its low 3 bits and the number of the (second, third) pair above them.
        const int code = order_encode[f * 64 + s * 8 + t];
        EXPECT_EQ(code & 7, f);
        EXPECT_EQ(order_decode[code], s + 8 * t);
        codes.insert(code);
      }
    }
  }
  // 7 * 6 * 5 ordered triples, so no two share a code.
  EXPECT_EQ(codes.size(), 210u);
  // Each first slot has 6 * 5 = 30 pairs, numbered 0 to 29, which puts the highest code at 29 * 8
  // + 6 = 238.
  EXPECT_EQ(*codes.rbegin(), 238);
  EXPECT_EQ(order_encode[0 * 64 + 1 * 8 + 2], 0);  // a zero-filled bucket: (0, 1, 2)
  EXPECT_EQ(order_encode[0 * 64 + 1 * 8 + 3], 8);  // second pair of the list for first 0
  // The 46 byte values that are not codes must decode to 0.
  for (int code = 0; code < 256; ++code) {
    if (!codes.count(code)) {
      EXPECT_EQ(order_decode[code], 0) << code;
    }
  }
}

// The three most recently used slots of a bucket, latest first; the other four have no recorded
// order.
struct Order {
  int first, second, third;
  bool operator==(const Order&) const = default;
};

// Unpacks the order byte: the first slot is in the code itself, the other two come from the table.
// A decoded 17 is 1 + 8 * 2, so second 1 and third 2.
Order order_of(const Bucket& b) {
  const int d = order_decode[b.slot_order];
  return {b.slot_order & 7, d & 7, d >> 3};
}

// The inverse of order_of; the three slots must differ, as only such triples have a code.
void set_order(Bucket& b, Order o) {
  b.slot_order = order_encode[o.first * 64 + o.second * 8 + o.third];
}

// Bucket with checks 10..16 and the given first-position states.
Bucket filled_bucket(std::array<int, 7> states, Order order) {
  Bucket b{};
  for (int k = 0; k < 7; ++k) {
    b.check[k] = static_cast<uint16_t>(10 + k);
    // A different filler in each slot makes a write to the wrong slot, or one left out, visible.
    std::memset(b.slot[k], 0x40 + k, 7);
    b.slot[k][0] = static_cast<uint8_t>(states[k]);
  }
  set_order(b, order);
  return b;
}

// Slots are 7 bytes each and lie one after another, so the byte distance from slot 0 divided by 7
// gives the number.
int slot_number(const Bucket& b, const uint8_t* slot) {
  return static_cast<int>((slot - b.slot[0]) / 7);
}

// Check 0 matches slot 0 of an empty bucket, which is already first in the order (0, 1, 2). The
// search is thus a hit with nothing to reorder and must not write a byte.
TEST(FindSlot, ZeroBucketWithCheckZeroChangesNothing) {
  Bucket b{};
  EXPECT_EQ(find_slot(b, 0, 0), b.slot[0]);
  const Bucket zero{};
  EXPECT_EQ(std::memcmp(&b, &zero, sizeof b), 0);
}

TEST(FindSlot, ZeroBucketTakesSlotThreeUnderEveryPolicy) {
  for (int policy : {0, 1, 3}) {
    Bucket b{};
    std::memset(b.slot[3] + 1, 9, 6);  // state 0 but other bytes set: all get zeroed
    uint8_t* got = find_slot(b, 777, policy);
    // With all states equal, the recent slots 0 to 2 are spared and 3 is the lowest number among
    // the rest.
    EXPECT_EQ(got, b.slot[3]) << policy;
    EXPECT_EQ(b.check[3], 777);
    for (int j = 0; j < 7; ++j) EXPECT_EQ(b.slot[3][j], 0);
    // First slot 3 with pair number 0, the pair (0, 1): 0 * 8 + 3.
    EXPECT_EQ(b.slot_order, 3);
    // The new slot goes to the front, 0 and 1 move back one place, and 2 drops out.
    EXPECT_EQ(order_of(b), (Order{3, 0, 1}));
  }
}

TEST(FindSlot, HitsReorderTheRecentSlots) {
  struct Case {
    uint16_t check;
    int slot;
    Order after;
  };
  // A hit moves its slot to the front and keeps the others in sequence. Slot 6, third here, gives
  // (6, 4, 1); slot 2, not listed, gives (2, 4, 1) and pushes 6 out. Slot 4 is first already, so
  // the order stays as it was.
  const Order start{4, 1, 6};
  for (Case c : {Case{14, 4, start}, Case{11, 1, {1, 4, 6}}, Case{16, 6, {6, 4, 1}},
                 Case{12, 2, {2, 4, 1}}, Case{10, 0, {0, 4, 1}}}) {
    Bucket b = filled_bucket({1, 2, 3, 4, 5, 6, 7}, start);
    const Bucket before = b;
    EXPECT_EQ(slot_number(b, find_slot(b, c.check, 0)), c.slot) << c.check;
    EXPECT_EQ(order_of(b), c.after) << c.check;
    EXPECT_EQ(std::memcmp(b.slot, before.slot, sizeof b.slot), 0);  // hits change no slot
  }
}

TEST(FindSlot, ReplacementByPolicy) {
  // states holds the first byte of slots 0 to 6, which is what the search weighs when it looks for
  // a slot to replace.
  struct Case {
    std::array<int, 7> states;
    Order order;
    int policy, replaced;
    Order after;
  };
  const Case cases[] = {
      // Policy 0 may replace the most recent slot when its state is lowest.
      {{0, 5, 5, 5, 5, 5, 5}, {0, 1, 2}, 0, 0, {0, 1, 2}},
      // ... but it weighs recency below a state difference of one.
      {{1, 1, 5, 1, 5, 5, 5}, {0, 1, 2}, 0, 3, {3, 0, 1}},
      {{5, 1, 5, 5, 5, 5, 5}, {0, 1, 2}, 0, 1, {1, 0, 2}},
      {{5, 5, 1, 5, 5, 5, 1}, {0, 1, 2}, 0, 6, {6, 0, 1}},
      // Equal priorities: the lowest slot number wins.
      {{5, 5, 5, 2, 2, 2, 2}, {0, 1, 2}, 0, 3, {3, 0, 1}},
      // Policy 1 never replaces the most recent slot.
      {{0, 5, 5, 5, 5, 5, 5}, {0, 1, 2}, 1, 3, {3, 0, 1}},
      {{0, 1, 5, 5, 5, 3, 5}, {0, 1, 2}, 1, 1, {1, 0, 2}},
      {{0, 5, 2, 2, 5, 5, 5}, {0, 1, 2}, 1, 3, {3, 0, 1}},
      // Policy 3 only looks at the four least recent slots.
      {{0, 1, 5, 5, 5, 3, 5}, {0, 1, 2}, 3, 5, {5, 0, 1}},
      {{9, 9, 9, 1, 0, 0, 0}, {6, 5, 4}, 3, 3, {3, 6, 5}},
  };
  for (const Case& c : cases) {
    Bucket b = filled_bucket(c.states, c.order);
    // filled_bucket uses checks 10 to 16, so 99 is a certain miss and forces a replacement.
    uint8_t* got = find_slot(b, 99, c.policy);
    EXPECT_EQ(slot_number(b, got), c.replaced) << "policy " << c.policy;
    EXPECT_EQ(b.check[c.replaced], 99);
    // The previous owner's history must be gone, or the new context would inherit its states.
    for (int j = 0; j < 7; ++j) EXPECT_EQ(got[j], 0);
    EXPECT_EQ(order_of(b), c.after) << "policy " << c.policy << " slot " << c.replaced;
  }
}

// ---------------------------------------------------------------------------
// The map driven bit by bit

struct Recorder {
  // The sink that takes inputs one at a time. It stores them as int, so a value too large for 16
  // bits stays visible.
  std::vector<int> inputs;
  void add_input(int value) { inputs.push_back(value); }
};

// What one per-bit call produced. known is the return value of process_bit_b and stays 0 for
// variant a, whose result is not recorded.
struct BitRecord {
  std::vector<int> inputs;
  int known = 0;
};

// Runs one map the way its owner does: contexts set at the first bit of each
// byte, one per-bit call per bit, the coding state advanced after each bit.
class MapRunner {
 public:
  // Keeps references only: the map and the shared state must outlive the runner, and tests may
  // change both between calls.
  MapRunner(ContextHistoryMap& map, MapSharedState& shared, bool variant_a)
      : map_(map), shared_(shared), variant_a_(variant_a) {}

  // The per-bit call for the current bit position.
  BitRecord process() {
    Recorder r;
    // Restarted before each call, because the call advances the counter by one for each context it
    // handles.
    shared_.context_counter = counter_base;
    BitRecord out;
    if (variant_a_) {
      map_.process_bit_a(r, partial_byte, byte1, last_bit, bit_index);
    } else {
      out.known = map_.process_bit_b(r, partial_byte, byte1, last_bit, bit_index);
    }
    out.inputs = r.inputs;
    return out;
  }

  // Advances the coding state only; the map learns of the bit at the next process(). partial_byte
  // carries a leading 1 that marks its length: the bits of 0x69 take it from 1 to 361, and 361 -
  // 256 = 0x69 becomes byte1.
  void decode(int bit) {
    last_bit = bit;
    partial_byte = 2 * partial_byte + bit;
    if (partial_byte >= 256) {
      byte1 = partial_byte - 256;
      partial_byte = 1;
    }
    bit_index = (bit_index + 1) & 7;
  }

  // Sets the contexts and runs the call of bit position 0.
  BitRecord begin_byte(const std::vector<uint32_t>& contexts) {
    // Contexts are set with the same setter throughout, so a value repeated at the same index
    // gives the same hash.
    for (uint32_t v : contexts) map_.set_context_a16(v);
    return process();
  }

  // Decodes the byte's bits; the calls of positions 1..7 follow its first seven.
  std::vector<BitRecord> finish_byte(int byte) {
    std::vector<BitRecord> records;
    for (int j = 7; j > 0; --j) {
      decode((byte >> j) & 1);
      records.push_back(process());
    }
    // No call follows the last bit: that would be position 0 of the next byte, whose contexts have
    // to be set first. begin_byte makes it.
    decode(byte & 1);
    return records;
  }

  // Both halves; returns the records of positions 0..7.
  std::vector<BitRecord> byte(int value, const std::vector<uint32_t>& contexts) {
    std::vector<BitRecord> records = {begin_byte(contexts)};
    for (BitRecord& r : finish_byte(value)) records.push_back(std::move(r));
    return records;
  }

  // The counter value each call starts from. It selects the table rows and the replacement policy,
  // so tests set it to reach a particular one.
  int counter_base = 0;
  // Public so that a test can plant a previous bit or byte before the first call.
  int partial_byte = 1, bit_index = 0, byte1 = 0, last_bit = 0;

 private:
  ContextHistoryMap& map_;
  MapSharedState& shared_;
  bool variant_a_;
};

// The slot context i holds in the bucket it searches at q, if any.
uint8_t* slot_of(ContextHistoryMap& map, int i, uint32_t q) {
  // The cast lets tests write into the slots they look up.
  Bucket* b = const_cast<Bucket*>(map.bucket_address(i, q));
  for (int k = 0; k < 7; ++k) {
    // A check of 0 would match an unused slot, so a test relying on a null result must first make
    // sure the check is not 0.
    if (b->check[k] == map.check_value(i)) return b->slot[k];
  }
  return nullptr;
}

constexpr StateInputMode kFour = StateInputMode::kFourInputs;
constexpr StateInputMode kFive = StateInputMode::kFiveInputs;
constexpr StateInputMode kFiveRestored = StateInputMode::kFiveInputsRestored;

// The inputs that follow the run input when a context has no state yet. Variant b, and variant a
// in its four-input form, then put a constant in the last place; the five-input form of a gives
// zeros throughout.
const std::vector<int> kNoStateB = {0, 0, 0, 0, 128};
const std::vector<int> kNoStateA5 = {0, 0, 0, 0, 0};
const std::vector<int> kNoStateA4 = {0, 0, 0, 64};

// Drops the first input, the run prediction, leaving the state inputs. Meant for maps with one
// context.
std::vector<int> state_part(const BitRecord& r) { return {r.inputs.begin() + 1, r.inputs.end()}; }

class MapTest : public ::testing::Test {
 protected:
  // Declared before shared, which is built on it: members are initialized in declaration order.
  // Draws made by a map advance this very generator.
  LaggedRandom random;
  MapSharedState shared{random};
};

TEST_F(MapTest, SettersHashTheContextValue) {
  // The arguments after the shared state are the storage size in bytes, the number of contexts,
  // the run weights for odd and even counts, and the run mode.
  ContextHistoryMap map(shared, 4096, 5, 0, 26, 1);
  map.set_context_a16(0x12345678);
  map.set_context_b19(0x12345678);
  map.set_context_a19(0x12345678);
  map.set_context_b16(0x12345678);
  map.set_context_a21(0x12345678);
  // One value through five setters gives five different hashes, so both the setter and the
  // context's index must stay as they are for the numbers to hold.
  const uint32_t want[] = {0xe9a942fb, 0x7c621f45, 0x39b08c0c, 0x23830f92, 0xc41d6a45};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(map.context_hash(i), want[i]) << i;
  EXPECT_EQ(map.set_count(), 5);
  map.set_context_a16(1);  // beyond the capacity: ignored
  EXPECT_EQ(map.set_count(), 5);
}

TEST_F(MapTest, EqualHashesInDifferentSlotsGetDifferentChecks) {
  ContextHistoryMap map(shared, 4096, 2, 0, 26, 1);
  // These two values are picked so that index 0 and index 1 arrive at the same hash, as the
  // asserts below confirm.
  map.set_context_a16(0x58db7b25);
  map.set_context_a16(0);
  ASSERT_EQ(map.context_hash(0), 0x68b30001u);
  ASSERT_EQ(map.context_hash(1), 0x68b30001u);
  EXPECT_EQ(map.check_value(0), 0x68b3);
  // The check is the hash's upper 16 bits plus the context's index, 0x68b3 + 1, so two contexts
  // that meet in one bucket still get separate slots.
  EXPECT_EQ(map.check_value(1), 0x68b4);
}

TEST_F(MapTest, RejectsBadGeometry) {
  // 4160 is a multiple of the 64-byte bucket but not a power of two, which the bucket mask
  // requires.
  EXPECT_THROW(ContextHistoryMap(shared, 4096 + 64, 1, 0, 26, 1), std::invalid_argument);
  EXPECT_THROW(ContextHistoryMap(shared, 100, 1, 0, 26, 1), std::invalid_argument);
  EXPECT_THROW(ContextHistoryMap(shared, 4096, 0, 0, 26, 1), std::invalid_argument);
  // 15 contexts is the limit, and the map built just below uses it in full.
  EXPECT_THROW(ContextHistoryMap(shared, 4096, 16, 0, 26, 1), std::invalid_argument);
  ContextHistoryMap map(shared, 1 << 16, 15, 0, 26, 1);
  // 65536 bytes make 1024 buckets of 64, hence the mask 1023.
  EXPECT_EQ(map.bucket_mask(), 1023u);
  EXPECT_EQ(map.storage_size(), size_t{1} << 16);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(map.storage()) % 64, 0u);
}

TEST_F(MapTest, FirstCallWorksOnSlotZeroOfBucketZero) {
  ContextHistoryMap map(shared, 1 << 20, 2, 8, 26, 1);
  MapRunner run(map, shared, false);
  // Before any search the contexts point at slot 0 of bucket 0, and the first call still applies a
  // previous bit and byte there. Setting both to nonzero values makes those writes visible.
  run.last_bit = 1;
  run.byte1 = 0x41;
  map.set_context_a16(1000);
  map.set_context_a16(2000);
  const uint8_t* bucket0 = map.storage();
  // If a context's own bucket were bucket 0, its search could change the bytes examined below.
  ASSERT_NE(static_cast<const void*>(map.bucket_address(0, 1)), bucket0);
  ASSERT_NE(static_cast<const void*>(map.bucket_address(1, 1)), bucket0);
  run.process();
  // The slots start after seven 2-byte checks and the order byte: 7 * 2 + 1 = 15.
  const uint8_t* slot0 = bucket0 + 15;
  EXPECT_EQ(slot0[0], step_state_b(step_state_b(0, 1), 1));  // stepped once per context
  EXPECT_EQ(slot0[3], 4);  // (2, 0x41), then the same byte again
  EXPECT_EQ(slot0[4], 0x41);
}

TEST_F(MapTest, FirstAndSecondOccurrenceWithPendingBits) {
  ContextHistoryMap map(shared, 1 << 16, 1, 8, 26, 1);
  MapRunner run(map, shared, false);
  const uint32_t x = 77, y = 78;
  const int a = 0x69;  // 0110 1001

  // First occurrence of x: no state anywhere, and no search after position 0.
  std::vector<BitRecord> first = run.byte(a, {x});
  for (int j = 0; j < 8; ++j) {
    EXPECT_EQ(first[j].inputs, (std::vector<int>{0, 0, 0, 0, 0, 128})) << j;
    EXPECT_EQ(first[j].known, 0);
  }
  // slot_of would take an empty slot for this context if its check were 0.
  ASSERT_NE(map.check_value(0), 0);
  uint8_t* s0 = slot_of(map, 0, 1);
  ASSERT_NE(s0, nullptr);
  // With the marker bit, a is 361: 361 >> 6 = 5 and 361 >> 3 = 45 are the partial bytes at
  // positions 2 and 5, where later searches would look.
  EXPECT_EQ(slot_of(map, 0, (a + 256) >> 6), nullptr);
  EXPECT_EQ(slot_of(map, 0, (a + 256) >> 3), nullptr);
  EXPECT_EQ(s0[3], 0);
  // A marker in an otherwise unused byte: it turns 0 once the pending first occurrence is expanded
  // into states.
  s0[6] = 9;

  run.byte(0x00, {y});  // x's run information is completed here
  EXPECT_EQ(s0[3], 2);
  EXPECT_EQ(s0[4], a);

  // Second occurrence: states along a's bits in the slots of positions 2 and 5.
  run.begin_byte({x});
  EXPECT_EQ(s0[6], 0);
  const uint8_t* s2 = slot_of(map, 0, 5);   // partial byte 1 01
  const uint8_t* s5 = slot_of(map, 0, 45);  // partial byte 1 01101
  ASSERT_NE(s2, nullptr);
  ASSERT_NE(s5, nullptr);
  // A slot holds one state for its first bit, two for the second and four for the third. Bits 2 to
  // 4 of a are 1, 0, 1: entry 0 saw a 1 (state 2), entry 2 a 0 (state 1), and entry 3 + 2 = 5 a 1
  // (state 2).
  EXPECT_EQ((std::vector<int>(s2, s2 + 7)), (std::vector<int>{2, 0, 1, 0, 0, 2, 0}));
  // Bits 5 to 7 are 0, 0, 1, so entries 0 and 1 have state 1 and entry 3 has state 2.
  EXPECT_EQ((std::vector<int>(s5, s5 + 7)), (std::vector<int>{1, 1, 0, 2, 0, 0, 0}));
  EXPECT_EQ(s0[0], 1);  // position 0 saw a 0
  EXPECT_EQ(s0[1], 2);  // position 1, after a 0, saw a 1

  std::vector<BitRecord> second = run.finish_byte(a);
  for (int j = 1; j < 8; ++j) {
    EXPECT_EQ(second[j - 1].known, 1) << j;
    // The run byte is a itself, so at each position it predicts the bit that a has there.
    const int predicted = (a >> (7 - j)) & 1;
    EXPECT_EQ(second[j - 1].inputs[0], predicted ? 325 : -325) << j;  // log16[3] * 26 / 2
    EXPECT_NE(state_part(second[j - 1]), kNoStateB) << j;
  }
  // Each one-bit state was stepped by the bit it predicted.
  EXPECT_EQ(s2[0], step_state_b(2, 1));
  EXPECT_EQ(s5[1], step_state_b(1, 0));
}

// When a context follows itself, one call both completes its run information and looks it up. The
// lookup must see the count from before that update, so the expansion into states waits for the
// third occurrence.
TEST_F(MapTest, ContextFollowingItselfSeesTheCountBeforeTheUpdate) {
  ContextHistoryMap map(shared, 1 << 16, 1, 8, 26, 1);
  MapRunner run(map, shared, false);
  run.byte(0x69, {5});
  uint8_t* s0 = slot_of(map, 0, 1);
  s0[6] = 9;
  run.begin_byte({5});
  EXPECT_EQ(s0[3], 2);
  EXPECT_EQ(s0[6], 9);  // count was 0 when tested: no expansion yet
  run.finish_byte(0x69);
  run.begin_byte({5});
  EXPECT_EQ(s0[6], 0);
  // The second repeat: 2 for the first byte, plus 2.
  EXPECT_EQ(s0[3], 4);
}

// bytes are fed in turn under one context; count and byte are the run information expected
// afterwards.
struct RunCase {
  int run_mode;
  std::vector<int> bytes;
  int count, byte;
};

TEST_F(MapTest, RunInformationInBothModes) {
  // Long enough to reach the limits: 140 steps of 2 would come to 280, beyond what a byte holds.
  std::vector<int> many_a(140, 0xAA), many_a_then_b(140, 0xAA), long_a(300, 0xAA);
  many_a_then_b.push_back(0xBB);
  many_a_then_b.insert(many_a_then_b.end(), 140, 0xBB);
  const RunCase cases[] = {
      {1, {0xAA}, 2, 0xAA},
      {1, {0xAA, 0xAA}, 4, 0xAA},
      {1, {0xAA, 0xAA, 0xBB}, 1, 0xBB},
      {1, {0xAA, 0xAA, 0xBB, 0xBB}, 3, 0xBB},
      {1, {0xAA, 0xBB, 0xBB, 0xAA}, 1, 0xAA},
      {1, many_a, 254, 0xAA},
      {1, many_a_then_b, 255, 0xBB},
      {0, {0xAA}, 2, 0xAA},
      {0, {0xAA, 0xAA}, 3, 0xAA},
      {0, {0xAA, 0xAA, 0xBB}, 1, 0xAA},
      {0, {0xAA, 0xAA, 0xBB, 0xAA, 0xAA}, 1, 0xAA},
      {0, long_a, 255, 0xAA},
  };
  // Mode 1 starts at 2 and adds 2 for a repeat; another byte replaces the stored one and sets the
  // count to 1, so counts stay odd from then on: AA AA BB BB gives 2, 4, 1, 3. The limits are 254
  // and 255. Mode 0 adds 1 for a repeat, and another byte sets the count to 1 for good while the
  // first byte stays stored.
  for (const RunCase& c : cases) {
    ContextHistoryMap map(shared, 4096, 1, 7, 26, c.run_mode);
    MapRunner run(map, shared, false);
    for (int b : c.bytes) run.byte(b, {3});
    // Completes the last byte of the list, which is still pending when the loop ends.
    run.begin_byte({3});
    const uint8_t* s0 = slot_of(map, 0, 1);
    ASSERT_NE(s0, nullptr);
    EXPECT_EQ(s0[3], c.count) << "mode " << c.run_mode << ", " << c.bytes.size() << " bytes";
    EXPECT_EQ(s0[4], c.byte) << "mode " << c.run_mode << ", " << c.bytes.size() << " bytes";
  }
}

TEST_F(MapTest, RunInputForms) {
  struct Case {
    bool variant_a;
    int odd, even, run_mode, count, magnitude;
  };
  // The magnitude is a log16 entry times the weight, halved. A counting form looks up count + 1:
  // count 2 with weight 26 gives 25 * 26 / 2 = 325. The other form looks up the count itself, so
  // there count 3 gives that same 325.
  const Case cases[] = {
      // process_bit_a counts when run_weight_odd is set.
      {true, 7, 26, 1, 0, 0},     {true, 7, 26, 1, 1, 56},     {true, 7, 26, 1, 2, 325},
      {true, 7, 26, 1, 3, 112},   {true, 7, 26, 1, 254, 1651}, {true, 7, 26, 1, 255, 448},
      {true, 7, 26, 0, 1, 56},
      // ... and uses the count alone otherwise, odd counts included.
      {true, 0, 26, 1, 1, 0},     {true, 0, 26, 1, 2, 208},    {true, 0, 26, 1, 3, 325},
      // process_bit_b counts when run_mode is set, where odd counts use run_weight_odd.
      {false, 0, 26, 1, 3, 0},    {false, 0, 26, 1, 2, 325},   {false, 7, 26, 1, 1, 56},
      {false, 7, 26, 0, 1, 0},    {false, 7, 26, 0, 2, 208},   {false, 7, 26, 0, 3, 325},
  };
  for (const Case& c : cases) {
    for (int run_byte : {0xC3, 0x83}) {      // predicts 1 / 0 at position 1
      for (int decoded : {1, 0}) {           // agrees with the run byte's top bit or not
        ContextHistoryMap map(shared, 4096, 1, c.odd, c.even, c.run_mode);
        MapRunner run(map, shared, c.variant_a);
        run.begin_byte({3});
        uint8_t* s0 = slot_of(map, 0, 1);
        // Planted after the call for position 0, so the values are not overwritten before position
        // 1 reads them.
        s0[3] = static_cast<uint8_t>(c.count);
        s0[4] = static_cast<uint8_t>(run_byte);
        run.decode(decoded);
        // Both run bytes start with a 1, so a decoded 0 contradicts them and silences the run
        // input. After a 1, bit 0x40 gives the sign.
        const int want = decoded == 0 ? 0 : (run_byte & 0x40 ? c.magnitude : -c.magnitude);
        EXPECT_EQ(run.process().inputs[0], want)
            << (c.variant_a ? "a" : "b") << " odd " << c.odd << " mode " << c.run_mode
            << " count " << c.count << " byte " << run_byte << " decoded " << decoded;
      }
    }
  }
}

TEST_F(MapTest, NoStateInputsPerOperationAndForm) {
  struct Case {
    bool variant_a;
    StateInputMode state_input_mode;
    std::vector<int> no_state;
  };
  for (const Case& c : {Case{false, kFive, kNoStateB}, Case{false, kFour, kNoStateB},
                        Case{true, kFiveRestored, kNoStateA5}, Case{true, kFour, kNoStateA4}}) {
    ContextHistoryMap map(shared, 4096, 3, 7, 26, 1);
    MapRunner run(map, shared, c.variant_a);
    // Variant b gives the same inputs in both modes; only variant a follows this setting.
    shared.state_input_mode = c.state_input_mode;
    run.counter_base = 20;
    const auto records = run.byte(0x5A, {1, 2, 3});
    for (const BitRecord& r : records) {
      ASSERT_EQ(r.inputs.size(), 3 * (1 + c.no_state.size()));
      for (int i = 0; i < 3; ++i) {
        // Inputs come grouped by context, each group led by its run input, which the + 1 skips.
        const std::vector<int> part(r.inputs.begin() + i * (1 + c.no_state.size()) + 1,
                                    r.inputs.begin() + (i + 1) * (1 + c.no_state.size()));
        EXPECT_EQ(part, c.no_state);
      }
      EXPECT_EQ(r.known, 0);
    }
    // 20 plus one for each of the three contexts.
    EXPECT_EQ(shared.context_counter, 23);
    // The call for position 7 clears the contexts, so the owner must set them again for every
    // byte.
    EXPECT_EQ(map.set_count(), 0);
    // With no contexts set the call adds nothing and leaves the counter alone.
    EXPECT_TRUE(run.process().inputs.empty());
    EXPECT_EQ(shared.context_counter, 20);
  }
}

TEST_F(MapTest, LoopTablesCopyTheirSources) {
  // The per-bit loop reads copies of the tables; an edit to a source table that does not reach its
  // copy fails here.
  const detail::LoopTables& t = loop_tables;
  for (int b = 0; b < 2; ++b) {
    EXPECT_EQ(t.step_a[b], transition_a[b]);
    EXPECT_EQ(t.step_b[b], transition_b[b]);
  }
  for (int s = 0; s < 256; ++s) {
    EXPECT_EQ(t.info_a[s].kind, state_info_a[s].kind);
    EXPECT_EQ(t.info_a[s].group, state_info_a[s].group);
    EXPECT_EQ(t.info_b[s].kind, state_info_b[s].kind);
  }
  for (size_t n = 0; n < rate_table.size(); ++n) {
    ASSERT_EQ(t.rate[n], rate_table[n]) << n;
    ASSERT_EQ(count_increment(t.rate, n), count_increment(rate_table, n)) << n;
  }
  // The group rates are repeated along the table, so a full entry index can be used without
  // reducing it to a column.
  for (size_t n = 0; n < t.group_rate_at.size(); ++n)
    ASSERT_EQ(t.group_rate_at[n], group_rate[n % kGroupColumns]) << n;
  for (size_t n = 0; n < context_row.size(); ++n) {
    // Rows are stored already multiplied by the number of columns, as the offset of the row's
    // first entry.
    EXPECT_EQ(t.state_row[n], context_row[n] * kStateColumns) << n;
    EXPECT_EQ(t.group_row[n], context_row[n] * kGroupColumns) << n;
  }
  EXPECT_EQ(t.policy, replace_policy);
}

TEST_F(MapTest, StateInputFormsFollowTheirDefinitionOverTheWholeDomain) {
  // Every a, with g running through every value too, for every kind.
  for (int a = 0; a < 4096; ++a) {
    // The multiplier is odd, so a * 2741 + 99 modulo 4096 takes each value once as a runs from 0
    // to 4095.
    for (int g : {a, (a * 2741 + 99) % 4096}) {
      const int L = logit[a], lg = logit[g];
      for (int kind : {kNoState, kBothSeen, kOnesOnly, kZerosOnly}) {
        const bool on = kind != kNoState, ones = kind == kOnesOnly, zeros = kind == kZerosOnly;
        // Index 0 is left for the run input, so the state inputs start at 1.
        std::array<int16_t, 6> got{};
        state_inputs_a5(got.data(), kind, a, g);
        // Shifts appear only on values that cannot be negative. Negative ones need division, which
        // truncates toward zero: with g = 3000, (9000 - 12288) / 32 is -102, where a shift would
        // give -103.
        const std::array<int, 5> a5 = {
            on ? 5 * L / 16 : 0, on ? (6 * a - 12288) / 64 : 0, ones || zeros ? L / 4 : 0,
            ones ? (3 * g) >> 5 : zeros ? (3 * g - 12288) / 32 : 0, on ? lg / 4 : 0};
        for (int k = 0; k < 5; ++k) ASSERT_EQ(got[k + 1], a5[k]) << "a5 " << a << " " << g << " " << kind;
        got = {};
        state_inputs_a4(got.data(), kind, a, g);
        const std::array<int, 4> a4 = {on ? 9 * L / 32 : 0,
                                       ones ? 5 * L / 32 : zeros ? -5 * L / 32 : 0,
                                       ones ? g >> 4 : zeros ? (g - 4096) / 16 : 0, on ? 0 : 64};
        for (int k = 0; k < 4; ++k) ASSERT_EQ(got[k + 1], a4[k]) << "a4 " << a << " " << g << " " << kind;
        got = {};
        state_inputs_b(got.data(), kind, a);
        const std::array<int, 5> b = {
            on ? 5 * L / 16 : 0, on ? 7 * (2 * a - 4096) / 128 : 0,
            ones ? 3 * L / 16 : zeros ? -3 * L / 16 : 0,
            ones ? (5 * a) >> 6 : zeros ? -5 * (4096 - a) / 64 : 0, on ? 0 : 128};
        for (int k = 0; k < 5; ++k) ASSERT_EQ(got[k + 1], b[k]) << "b " << a << " " << kind;
      }
    }
  }
}

TEST_F(MapTest, StateInputsFromTheSharedTables) {
  struct Case {
    bool variant_a;
    StateInputMode state_input_mode;
    // The two variants number their states differently: state 3 means zeros only in variant a but
    // both seen in variant b.
    int state;
    std::vector<int> want;
  };
  // a = 1000 (logit -292) from the state table, g = 3000 (logit 258) from the
  // group table; negative values truncate toward zero.
  const Case cases[] = {
      {true, kFive, 3, {-91, -98, -73, -102, 64}},  // zeros only
      {true, kFive, 6, {-91, -98, -73, 281, 64}},   // ones only
      {true, kFive, 5, {-91, -98, 0, 0, 64}},       // both seen
      {true, kFour, 3, {-82, 45, -68, 0}},
      {true, kFour, 6, {-82, -45, 187, 0}},
      {true, kFour, 5, {-82, 0, 0, 0}},
      {false, kFive, 4, {-91, -114, 54, -241, 0}},  // zeros only
      {false, kFive, 5, {-91, -114, -54, 78, 0}},   // ones only
      {false, kFive, 3, {-91, -114, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // A generator and tables for each case, so an entry planted for one state does not affect
    // another.
    LaggedRandom rng;
    MapSharedState local(rng);
    local.state_input_mode = c.state_input_mode;
    ContextHistoryMap map(local, 4096, 1, 7, 26, 1);
    MapRunner run(map, local, c.variant_a);
    run.counter_base = 1;  // row 1
    run.begin_byte({3});   // state 0 at position 0: cursors parked on entry 0
    uint8_t* s0 = slot_of(map, 0, 1);
    // Entry 1 is the state for position 1 after a 0, which is what the decode(0) below selects.
    s0[1] = static_cast<uint8_t>(c.state);
    // The probability takes the top 12 bits of the 32-bit entry. With a = 1000, the first input is
    // 5 * -292 / 16 = -91 and the second of variant a (6000 - 12288) / 64 = -98.
    local.tables.state_prob_table[1 * 256 + c.state] = 1000u << 20;
    // Group entries carry 8 fraction bits below the probability. Variant b has no input from this
    // table.
    if (c.variant_a) local.tables.group_prob_table[1 * 16 + state_group[c.state]] = 3000 << 8;
    run.decode(0);
    const BitRecord r = run.process();
    EXPECT_EQ(state_part(r), c.want) << (c.variant_a ? "a" : "b") << " state " << c.state;
    if (!c.variant_a) {
      EXPECT_EQ(r.known, 1);
    }
  }
}

TEST_F(MapTest, ReplacementPolicyFollowsTheCounter) {
  struct Case {
    int counter, replaced;
  };
  // With the bucket filled below, the policies pick different victims: policy 0 slot 0, the lowest
  // state; policy 1 slot 1, as the latest is spared; policy 3 slot 5, the lowest of slots 3 to 6.
  // The slot taken thus shows which policy a counter selects.
  for (Case c : {Case{0, 0}, Case{23, 1}, Case{49, 5}}) {
    ContextHistoryMap map(shared, 4096, 1, 7, 26, 1);
    MapRunner run(map, shared, false);
    run.counter_base = c.counter;
    map.set_context_a16(12345);
    Bucket* b = const_cast<Bucket*>(map.bucket_address(0, 1));
    ASSERT_NE(static_cast<void*>(b), map.storage());  // bucket 0 is touched by the first call
    *b = filled_bucket({0, 1, 5, 5, 5, 3, 5}, {0, 1, 2});
    // A check between 10 and 16 would be a hit, and nothing would be replaced.
    ASSERT_TRUE(map.check_value(0) < 10 || map.check_value(0) > 16);
    run.process();
    EXPECT_EQ(b->check[c.replaced], map.check_value(0)) << c.counter;
  }
}

TEST_F(MapTest, StateStepsDrawFromTheSharedGenerator) {
  ContextHistoryMap map(shared, 4096, 1, 7, 26, 1);
  MapRunner run(map, shared, true);
  run.begin_byte({3});
  uint8_t* s0 = slot_of(map, 0, 1);
  s0[0] = 252;  // stepped by the next bit, a 1: one draw
  // A copy moved on by one draw stands for the generator's expected state after the call.
  LaggedRandom expected = random;
  expected.next_random();
  run.decode(1);
  run.process();
  // Compares the next outputs, drawn from copies: they agree if the call drew exactly once. The
  // state reached depends on the draw, so both results are accepted below.
  EXPECT_EQ(LaggedRandom(random).next_random(), expected.next_random());
  EXPECT_TRUE(s0[0] == 252 || s0[0] == 248);
}

TEST_F(MapTest, CrowdedMapStaysInRangeUnderRandomContexts) {
  // Fifteen contexts in 64 buckets: slots are taken over all the time, also
  // between the searches of one byte, which exercises the stale references.
  for (bool variant_a : {true, false}) {
    // 64 buckets of 7 slots make 448 slots for 15 contexts.
    ContextHistoryMap map(shared, 4096, 15, 7, 26, variant_a ? 1 : 0);
    MapRunner run(map, shared, variant_a);
    uint32_t seed = 99;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int n = 0; n < 3000; ++n) {
      std::vector<uint32_t> contexts;
      // The growing shift leaves between 32 and 5 bits, mixing contexts that hardly recur with
      // ones that repeat often.
      for (int i = 0; i < 15; ++i) contexts.push_back(next() >> (n % 28));
      shared.state_input_mode = (n / 100) % 2 != 0 ? kFive : kFour;
      for (const BitRecord& r : run.byte(static_cast<int>(next() >> 24), contexts)) {
        // One run input plus four state inputs for variant a in four-input mode, otherwise plus
        // five.
        const size_t per_context = variant_a && shared.state_input_mode == kFour ? 5 : 6;
        ASSERT_EQ(r.inputs.size(), 15 * per_context);
        // The mixer stores inputs as int16_t, so anything beyond that range would wrap there.
        for (int v : r.inputs) ASSERT_TRUE(v >= -32768 && v <= 32767) << v;
        ASSERT_LE(r.known, 15);
      }
    }
  }
}

// Writes the inputs in place, as the mixer's list is written.
struct InPlaceSink {
  // Room for 128, well above the 3 + 9 * 6 = 57 entries used below.
  std::array<int16_t, 128> values{};
  int top = 0;
  int16_t* inputs() { return values.data(); }
  int input_top() const { return top; }
  void set_input_top(int t) { top = t; }
};

TEST(MapSinks, InPlaceInputsEqualAddedInputsAndStayInTheirRange) {
  // Two identical models in a small crowded map, one per kind of sink.
  for (bool variant_a : {true, false}) {
    // Two generators in the same starting state, one for each map, so random state steps fall out
    // alike as long as both maps draw equally often.
    LaggedRandom random_a, random_b;
    MapSharedState shared_a{random_a}, shared_b{random_b};
    ContextHistoryMap map_a(shared_a, 4096, 9, 7, 26, 1), map_b(shared_b, 4096, 9, 7, 26, 1);
    uint32_t seed = 5;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    int partial_byte = 1, byte1 = 0, last_bit = 0;
    // n counts bits, so this covers 2000 bytes; the contexts are renewed at the first bit of each.
    for (int n = 0; n < 2000 * 8; ++n) {
      const int j = n & 7;
      if (j == 0) {
        for (int i = 0; i < 9; ++i) {
          const uint32_t v = next() >> (n % 27);
          map_a.set_context_a16(v);
          map_b.set_context_a16(v);
        }
      }
      shared_a.state_input_mode = shared_b.state_input_mode = (n / 800) % 2 != 0 ? kFive : kFour;
      shared_a.context_counter = shared_b.context_counter = 40;
      Recorder added;
      InPlaceSink in_place;
      // A filler value that shows any write outside the range the map was given.
      in_place.values.fill(0x5A5A);
      // Starts above 0, as if other components had added three inputs before, to show that the map
      // appends at the top.
      in_place.top = 3;
      int known_a = 0, known_b = 0;
      if (variant_a) {
        map_a.process_bit_a(added, partial_byte, byte1, last_bit, j);
        map_b.process_bit_a(in_place, partial_byte, byte1, last_bit, j);
      } else {
        known_a = map_a.process_bit_b(added, partial_byte, byte1, last_bit, j);
        known_b = map_b.process_bit_b(in_place, partial_byte, byte1, last_bit, j);
      }
      ASSERT_EQ(known_a, known_b);
      ASSERT_EQ(shared_a.context_counter, shared_b.context_counter);
      ASSERT_EQ(in_place.top, 3 + static_cast<int>(added.inputs.size()));
      for (size_t k = 0; k < added.inputs.size(); ++k) ASSERT_EQ(in_place.values[3 + k], added.inputs[k]) << n;
      // The entries before the start and the first one past the new top must still hold the
      // filler.
      for (int k : {0, 1, 2, in_place.top}) ASSERT_EQ(in_place.values[k], 0x5A5A);
      // The top bit, because the low bits of such a generator repeat after short periods.
      last_bit = static_cast<int>(next() >> 31);
      partial_byte = 2 * partial_byte + last_bit;
      if (partial_byte >= 256) {
        byte1 = partial_byte - 256;
        partial_byte = 1;
      }
    }
  }
}

}  // namespace
}  // namespace quire
