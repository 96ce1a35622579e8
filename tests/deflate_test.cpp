// The page's deflate encoder, read back by a small inflater written from the
// format's definition.
#include "tools/heatmap/deflate.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace quire {
namespace {

class Inflater {
 public:
  // `history`: the bytes taken as written before the stream, which it may copy from.
  explicit Inflater(const std::vector<uint8_t>& in, std::vector<uint8_t> history = {})
      : in_(in), history_(std::move(history)) {}

  // The whole stream's bytes, or nothing where it breaks the format.
  std::optional<std::vector<uint8_t>> run() {
    // Starts with the history in front so that a distance can reach into it by the same indexing
    // as into decoded bytes; the end of run() cuts it off again.
    std::vector<uint8_t> out = history_;
    for (bool last = false; !last;) {
      last = bit() == 1;
      const uint32_t type = bits(2);
      if (failed_) return std::nullopt;
      if (type == 0) {
        // bit_ is 1 to 8 after the three header bits, and at 8 pos_ still names the used-up byte
        // because bit() steps on only when asked for more. One step is right in both cases.
        bit_ = 0, ++pos_;  // on to the next whole byte
        if (pos_ + 4 > in_.size()) return std::nullopt;
        const uint32_t n = in_[pos_] | in_[pos_ + 1] << 8, check = in_[pos_ + 2] | in_[pos_ + 3] << 8;
        pos_ += 4;
        // The second field is the complement of the length: 5 bytes are announced as 0x0005, then
        // 0xFFFA.
        if ((n ^ 0xFFFF) != check || pos_ + n > in_.size()) return std::nullopt;
        out.insert(out.end(), in_.begin() + static_cast<std::ptrdiff_t>(pos_),
                   in_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
        pos_ += n;
        continue;
      }
      std::vector<uint8_t> lit(288), dist(30);
      if (type == 1) {
        for (int i = 0; i < 288; ++i) lit[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        std::fill(dist.begin(), dist.end(), 5);
      } else if (type == 2) {
        if (!read_lengths(lit, dist)) return std::nullopt;
      } else {
        return std::nullopt;
      }
      const Code lc(lit), dc(dist);
      for (;;) {
        const int s = decode(lc);
        if (s < 0) return std::nullopt;
        if (s < 256) {
          out.push_back(static_cast<uint8_t>(s));
          continue;
        }
        if (s == 256) break;
        static constexpr std::array<int, 29> kBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static constexpr std::array<int, 29> kExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        // The fixed table gives codes to symbols 286 and 287 too, which stand for no length and
        // would index past kBase and kExtra.
        if (s - 257 >= 29) return std::nullopt;
        const size_t length = kBase[s - 257] + bits(kExtra[s - 257]);
        const int d = decode(dc);
        if (d < 0 || d >= 30) return std::nullopt;
        const int extra = d < 4 ? 0 : d / 2 - 1;
        // From symbol 4 on, two symbols share each count of extra bits. For d = 7, extra is 2 and
        // base is (3 << 2) + 1 = 13, so the two bits give distances 13 to 16.
        const size_t base = d < 4 ? d + 1 : ((2 + d % 2) << extra) + 1;
        const size_t distance = base + bits(extra);
        if (failed_ || distance > out.size()) return std::nullopt;
        // Copies byte by byte because source and target may overlap: at distance 1 each new byte
        // repeats the one just added, so one x grows into a run.
        for (size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
      }
    }
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(history_.size()));
    return out;
  }

 private:
  struct Code {
    std::vector<uint8_t> lengths;
    explicit Code(std::vector<uint8_t> l) : lengths(std::move(l)) {}
  };

  // Takes the lowest bit of a byte first. Past the end it returns 0 and sets failed_, which stays
  // set, so callers may read several fields and test once.
  uint32_t bit() {
    if (bit_ == 8) bit_ = 0, ++pos_;
    if (pos_ >= in_.size()) {
      failed_ = true;
      return 0;
    }
    return (in_[pos_] >> bit_++) & 1;
  }
  uint32_t bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= bit() << i;
    return v;
  }
  // Canonical decoding, one bit at a time: slow and plain.
  int decode(const Code& c) {
    // first is the lowest code of the current length, and code - first the place among the symbols
    // of that length, in symbol order. With lengths {2, 1, 2}, bits 1, 1 miss at length 1 (1 - 0
    // is not below 1), then give code 3 and first 2: place 1, symbol 2.
    int code = 0, first = 0;
    for (int len = 1; len <= 15; ++len) {
      code |= static_cast<int>(bit());
      int count = 0;
      for (const uint8_t l : c.lengths) count += l == len;
      if (code - first < count) {
        int k = code - first;
        for (size_t s = 0; s < c.lengths.size(); ++s)
          if (c.lengths[s] == len && k-- == 0) return static_cast<int>(s);
      }
      first = (first + count) << 1;
      code <<= 1;
      if (failed_) return -1;
    }
    return -1;
  }
  bool read_lengths(std::vector<uint8_t>& lit, std::vector<uint8_t>& dist) {
    const uint32_t hlit = bits(5) + 257, hdist = bits(5) + 1, hclen = bits(4) + 4;
    static constexpr std::array<int, 19> kOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::vector<uint8_t> cl(19, 0);
    for (uint32_t i = 0; i < hclen; ++i) cl[kOrder[i]] = static_cast<uint8_t>(bits(3));
    const Code clc(cl);
    // One list holds both tables because a repeat may start in the literal lengths and run on into
    // the distance lengths.
    std::vector<uint8_t> all;
    while (all.size() < hlit + hdist) {
      const int s = decode(clc);
      if (s < 0) return false;
      if (s < 16) all.push_back(static_cast<uint8_t>(s));
      else if (s == 16 && !all.empty()) all.insert(all.end(), 3 + bits(2), all.back());
      else if (s == 17) all.insert(all.end(), 3 + bits(3), 0);
      else if (s == 18) all.insert(all.end(), 11 + bits(7), 0);
      else return false;
    }
    if (all.size() != hlit + hdist || failed_) return false;
    lit.assign(all.begin(), all.begin() + hlit);
    dist.assign(all.begin() + hlit, all.end());
    return true;
  }

  // A reference, so the input must outlive run(); a temporary passed in Inflater(...).run() lasts
  // until the full expression ends.
  const std::vector<uint8_t>& in_;
  const std::vector<uint8_t> history_;
  size_t pos_ = 0;
  int bit_ = 0;
  bool failed_ = false;
};

TEST(Deflate, InflatesToItsInput) {
  std::mt19937 random(7);
  std::string words;
  const char* vocabulary[] = {"the ", "model ", "costs ", "<text>", "bits ", "'''Name''' ", "[[link]] ", "\n"};
  while (words.size() < 300000) words += vocabulary[random() % 8];
  std::string noise(70000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const std::string cases[] = {
      "",
      "a",
      "abcabcabcabcabcabc",
      std::string(100000, 'x'),  // matches of the longest length, at distance 1
      words,                     // many blocks, long distances
      noise,                     // stored blocks beat codes
      words.substr(0, 50000) + noise.substr(0, 40000) + words.substr(0, 50000),
  };
  for (const std::string& c : cases) {
    const std::vector<uint8_t> in(c.begin(), c.end());
    const std::vector<uint8_t> packed = deflate_raw(in);
    const std::optional<std::vector<uint8_t>> back = Inflater(packed).run();
    ASSERT_TRUE(back.has_value()) << c.size();
    EXPECT_TRUE(*back == in) << c.size();
    if (c.size() == words.size()) {
      EXPECT_LT(packed.size(), in.size() / 4) << "repeated words pack";
    }
    if (c.size() == noise.size()) {
      // A stored block holds at most 65,535 bytes, so 70,000 need at least two; the 32 bytes leave
      // room for their headers.
      EXPECT_LE(packed.size(), in.size() + 32) << "noise stays its size";
    }
  }
}

// A preset dictionary: what it holds packs to a few bytes, the stream inflates after it alone, and
// only its last 32,767 bytes count.
TEST(Deflate, MatchesReachBackIntoTheDictionary) {
  const std::string words = "<page>\n    <title>Anarchism</title>\n    <id>12</id>\n  <revision>";
  std::string dictionary(40000, '.');
  dictionary.replace(dictionary.size() - words.size(), words.size(), words);
  const std::vector<uint8_t> dict(dictionary.begin(), dictionary.end());
  const std::vector<uint8_t> in(words.begin(), words.end());
  const std::vector<uint8_t> with = deflate_raw(in, dict);
  EXPECT_LT(with.size(), deflate_raw(in).size() / 3);
  EXPECT_LT(with.size(), 20u);
  // Only this tail goes to the inflater, so a copy from further back at the start of the stream
  // would have a distance beyond out.size() and fail.
  const std::vector<uint8_t> last(dict.end() - 32767, dict.end());
  const std::optional<std::vector<uint8_t>> back = Inflater(with, last).run();
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(*back == in);
  // Nothing to match, a single byte, and a run longer than the 32,768 bytes a distance can span,
  // so its later parts are out of the dictionary's reach.
  for (const std::string& c : {std::string(), std::string("x"), std::string(70000, 'y')}) {
    const std::vector<uint8_t> bytes(c.begin(), c.end());
    const std::optional<std::vector<uint8_t>> b = Inflater(deflate_raw(bytes, dict), last).run();
    ASSERT_TRUE(b.has_value()) << c.size();
    EXPECT_TRUE(*b == bytes) << c.size();
  }
}

}  // namespace
}  // namespace quire
