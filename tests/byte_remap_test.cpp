/*
 * Checks the byte remapping against an independently written table of pairs, then its in-place
 * form on whole buffers, which is its own inverse because it only swaps.
 */
#include "text/byte_remap.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace quire {
namespace {

TEST(ByteRemap, SwapsTheElevenPairsAndNothingElse) {
  const std::map<int, int> pairs = {{58, 74}, {59, 75}, {60, 76}, {61, 77}, {62, 78}, {63, 79},
                                    {80, 123}, {81, 124}, {82, 125}, {83, 126}, {88, 96}};
  // Entering each pair in both directions lets one lookup cover either side; values not found must
  // map to themselves.
  std::map<int, int> swapped;
  for (auto [a, b] : pairs) {
    swapped[a] = b;
    swapped[b] = a;
  }
  for (int v = 0; v < 256; ++v) {
    const auto it = swapped.find(v);
    const int want = it == swapped.end() ? v : it->second;
    EXPECT_EQ(remap_byte(static_cast<uint8_t>(v)), want) << v;
  }
}

TEST(ByteRemap, UndoWorksInPlaceOverTheWholeBufferAndTwiceRestores) {
  std::vector<uint8_t> buffer(512);
  // As 7 is odd, i * 7 modulo 256 takes every byte value once per 256 positions, so twice here.
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint8_t> original = buffer;
  undo_byte_remap(buffer.data(), buffer.size());
  for (size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], remap_byte(original[i])) << i;
  undo_byte_remap(buffer.data(), buffer.size());
  EXPECT_EQ(buffer, original);
  // L (76) becomes 60, N (78) becomes 62 and J (74) becomes 58.
  const std::string coded = "LtextN Jw";  // "<text>" and ":" in the coded alphabet
  std::vector<uint8_t> text(coded.begin(), coded.end());
  undo_byte_remap(text.data(), text.size());
  EXPECT_EQ(std::string(text.begin(), text.end()), "<text> :w");
}

}  // namespace
}  // namespace quire
