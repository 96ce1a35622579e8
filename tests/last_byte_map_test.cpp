#include "components/last_byte_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quire {
namespace {

struct RecordingSink {
  std::vector<int> inputs;
  void add_input(int v) { inputs.push_back(v); }
};

constexpr uint32_t kSize = 131072;
constexpr uint32_t kMask = kSize / 4 - 1;

uint16_t check_of(uint32_t h) { return static_cast<uint16_t>((h >> 16) ^ (h & 0xFFFF)); }
uint32_t run_start(uint32_t h) { return (h * 7u) & kMask; }

// Hashes whose probe runs start at q, all with different check values.
std::vector<uint32_t> hashes_at(uint32_t q, int count) {
  std::vector<uint32_t> out;
  for (uint32_t h = 0; static_cast<int>(out.size()) < count; ++h)
    if (run_start(h) == q) out.push_back(h);
  return out;
}

// The inputs of one byte's eight bits while the byte being decoded is `byte`.
std::vector<int> byte_inputs(const LastByteMap& m, int byte) {
  RecordingSink sink;
  for (int j = 0; j < 8; ++j) m.add_byte_input(j, (byte | 256) >> (8 - j), sink);
  return sink.inputs;
}

TEST(LastByteMap, ConstructionMakesElementZeroCurrent) {
  LastByteMap m(kSize, 14);
  EXPECT_EQ(m.element_mask(), kMask);
  EXPECT_EQ(m.byte_weight(), 14);
  EXPECT_EQ(m.current(), 0u);
  EXPECT_EQ(m.element(0).count, 0);
  EXPECT_EQ(byte_inputs(m, 0x41), std::vector<int>(8, 0));  // log16[1] = 0
}

TEST(LastByteMap, NewContextPredictsNothingThenRecordsItsByteWithCountTwo) {
  LastByteMap m(kSize, 14);
  const uint32_t h = 0x12345678u;
  m.update_context(h, 0x41);
  EXPECT_EQ(m.current(), run_start(h));
  EXPECT_EQ(m.element(m.current()).check, check_of(h));
  EXPECT_EQ(m.element(m.current()).count, 0);
  EXPECT_EQ(byte_inputs(m, 0x41), std::vector<int>(8, 0));
  m.update_context(h, 0x41);  // the byte that followed h
  EXPECT_EQ(m.element(m.current()).count, 2);
  EXPECT_EQ(m.element(m.current()).last_byte, 0x41);
}

TEST(LastByteMap, CountsRepeatsByTwoAndChangesToOdd) {
  LastByteMap m(kSize, 14);
  const uint32_t h = 99;
  m.update_context(h, 0);
  std::vector<int> counts;
  auto record = [&](int byte) {
    m.update_context(h, byte);
    counts.push_back(m.element(m.current()).count);
  };
  for (int i = 0; i < 130; ++i) record('a');
  EXPECT_EQ(counts[0], 2);
  EXPECT_EQ(counts[1], 4);
  EXPECT_EQ(counts[126], 254);
  EXPECT_EQ(counts[129], 254);
  record('b');
  EXPECT_EQ(counts.back(), 1);
  EXPECT_EQ(m.element(m.current()).last_byte, 'b');
  for (int i = 0; i < 130; ++i) record('b');
  EXPECT_EQ(counts[131], 3);
  EXPECT_EQ(counts[256], 253);
  EXPECT_EQ(counts[257], 255);
  EXPECT_EQ(counts.back(), 255);
}

TEST(LastByteMap, InputFollowsTheBitsOfTheRememberedByte) {
  struct Case {
    int weight, count;
    int magnitude;
  };
  // Odd counts halve the weight (14 -> 7, 9 -> 4), even counts keep it.
  const Case cases[] = {{14, 1, 7 * 16}, {14, 2, 14 * 25}, {9, 3, 4 * 32}, {20, 254, 20 * 127}, {18, 255, 9 * 128}};
  for (const Case& c : cases) {
    LastByteMap m(kSize, c.weight);
    m.element(0).count = static_cast<uint8_t>(c.count);
    m.element(0).last_byte = 0xA5;  // 1010 0101
    const int x = c.magnitude;
    EXPECT_EQ(byte_inputs(m, 0xA5), (std::vector<int>{x, -x, x, -x, -x, x, -x, x})) << c.count;
    // Once the decoded bits differ from the remembered byte the input is 0.
    EXPECT_EQ(byte_inputs(m, 0xA4), (std::vector<int>{x, -x, x, -x, -x, x, -x, x}));
    EXPECT_EQ(byte_inputs(m, 0xB5), (std::vector<int>{x, -x, x, -x, 0, 0, 0, 0}));
    EXPECT_EQ(byte_inputs(m, 0x25), (std::vector<int>{x, 0, 0, 0, 0, 0, 0, 0}));
  }
}

// A probe run filled with contexts whose counts are given, front first.
class ProbeRunFixture : public ::testing::Test {
 protected:
  // A fresh map whose run at q holds contexts with these counts, front first.
  void fill(uint32_t q, const std::vector<int>& counts_front_first) {
    m_ = std::make_unique<LastByteMap>(kSize, 14);
    const int n = static_cast<int>(counts_front_first.size());
    hashes_ = hashes_at(q, n + 1);
    q_ = q;
    // Each new context goes to the front, so add them back to front.
    for (int k = 0; k < n; ++k) {
      ASSERT_EQ(m_->find_element(hashes_[k]), q);
      m_->element(q).count = static_cast<uint8_t>(counts_front_first[n - 1 - k]);
      m_->element(q).last_byte = static_cast<uint8_t>(k);
    }
  }
  // Checks of the run's positions, front first (0 for an empty position).
  std::vector<uint16_t> run_checks() const {
    std::vector<uint16_t> out;
    for (uint32_t i = 0; i < 7; ++i) out.push_back(m_->element(q_ + i).count ? m_->element(q_ + i).check : 0);
    return out;
  }
  uint16_t check(int k) const { return check_of(hashes_[k]); }

  std::unique_ptr<LastByteMap> m_;
  std::vector<uint32_t> hashes_;
  uint32_t q_ = 0;
};

TEST_F(ProbeRunFixture, FoundElementMovesToTheFront) {
  fill(100, {5, 5, 5, 5});  // hashes 3, 2, 1, 0 from the front
  EXPECT_EQ(m_->find_element(hashes_[1]), 100u);
  EXPECT_EQ(run_checks(), (std::vector<uint16_t>{check(1), check(3), check(2), check(0), 0, 0, 0}));
  EXPECT_EQ(m_->element(100).last_byte, 1);  // the element moved whole
}

TEST_F(ProbeRunFixture, NewContextTakesAnEmptyPositionAndMovesToTheFront) {
  fill(100, {5, 5});
  EXPECT_EQ(m_->find_element(hashes_[2]), 100u);
  EXPECT_EQ(m_->element(100).count, 0);
  EXPECT_EQ(m_->element(100).last_byte, 0);
  m_->element(100).count = 1;
  EXPECT_EQ(run_checks(), (std::vector<uint16_t>{check(2), check(1), check(0), 0, 0, 0, 0}));
}

TEST_F(ProbeRunFixture, FullRunLosesTheSmallerOfItsLastTwo) {
  struct Case {
    int count5, count6;
    int lost;  // position of the lost element
  };
  const Case cases[] = {{9, 3, 6}, {3, 9, 5}, {4, 4, 6}, {255, 254, 6}};
  for (const Case& c : cases) {
    fill(100, {7, 7, 7, 7, 7, c.count5, c.count6});
    std::vector<uint16_t> before = run_checks();
    EXPECT_EQ(m_->find_element(hashes_[7]), 100u);
    EXPECT_EQ(m_->element(100).count, 0);
    m_->element(100).count = 1;
    before.erase(before.begin() + c.lost);
    before.insert(before.begin(), check(7));
    EXPECT_EQ(run_checks(), before) << c.count5 << " " << c.count6;
  }
}

TEST_F(ProbeRunFixture, RunAtTheLastHashedPositionUsesTheOverhang) {
  fill(kMask, {1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(m_->element(kMask + 6).count, 7);
  EXPECT_EQ(m_->element(0).count, 0);  // never wraps to the start
  EXPECT_EQ(m_->element(0).check, 0);
}

TEST(LastByteMap, ContextsWithTheSameRunAndCheckShareAnElement) {
  LastByteMap m(kSize, 14);
  const uint32_t h = 0x00012345u, twin = h ^ 0x80008000u;
  ASSERT_EQ(run_start(h), run_start(twin));
  ASSERT_EQ(check_of(h), check_of(twin));
  m.update_context(h, 0);
  m.update_context(h, 'x');
  m.update_context(twin, 'x');
  EXPECT_EQ(m.element(m.current()).count, 4);
}

}  // namespace
}  // namespace quire
