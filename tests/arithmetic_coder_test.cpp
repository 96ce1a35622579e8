/*
 * Pins down the arithmetic coder's split values, then checks that encoding and decoding undo each
 * other. Round trips send two byte streams through encode_streams with one model and back through
 * an ArchiveReader and decode_streams with a second model in the same initial state, since the two
 * sides share nothing but the archive. The remaining tests give the decoder hand-made, empty or
 * cut archives; those driving it directly call start_stream before the first bit.
 */
#include "coding/arithmetic_coder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "driver/stream_codec.h"
#include "tests/ran_out_probe.h"

namespace quire {
namespace {

// Stand-in predictor: a fixed probability, or a simple adaptive one.
struct FixedPredictor {
  int p;
  int start_count = 0;
  int probability() const { return p; }
  void update(int) {}
  void start_stream() { ++start_count; }
  void reset_mixer_weights() {}
};

struct AdaptivePredictor {
  int p = 2048;
  int probability() const { return p; }
  // Moves p a sixteenth of the way towards the bit just seen: from 2048 a 1 gives 2176 and a 0
  // gives 1920.
  void update(int bit) { p += ((bit << 12) - p) >> 4; p = p < 0 ? 0 : p > 4095 ? 4095 : p; }
  // Both sides must forget the first stream at the same point, or their probabilities would differ
  // in the second.
  void start_stream() { p = 2048; }
  void reset_mixer_weights() {}
};

TEST(SplitPoint, AdjustsProbabilityAndSplitsFullRange) {
  // Probabilities below 2048 are raised by one before the split, so 2047 and 2048 coincide and 0
  // still leaves the 1 side a share.
  EXPECT_EQ(split_point(0, 0xFFFFFFFFu, 2047), split_point(0, 0xFFFFFFFFu, 2048));
  EXPECT_EQ(split_point(0, 0xFFFFFFFFu, 2048), 2147483647u);
  EXPECT_EQ(split_point(0, 0xFFFFFFFFu, 0), 1048575u);           // p = 1
  EXPECT_EQ(split_point(0, 0xFFFFFFFFu, 1), 2097151u);           // p = 2
  EXPECT_EQ(split_point(0, 0xFFFFFFFFu, 4095), 4293918719u);     // p = 4095
  // The split never leaves the interval, even for the narrowest one.
  for (int p : {0, 1, 2047, 2048, 4095}) {
    EXPECT_GE(split_point(1000, 1001, p), 1000u);
    // Staying strictly below the upper bound leaves the 0 side at least one value; here the width
    // of 1 scales down to 0, so the split is 1000.
    EXPECT_LT(split_point(1000, 1001, p), 1001u);
    EXPECT_LT(split_point(0, 0xFFFFFFFFu, p), 0xFFFFFFFFu);
  }
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed, int ones_per_256) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    int c = 0;
    // Each bit is 1 with chance ones_per_256 / 256, so 0 yields only zero bytes and 256 only 0xFF
    // bytes.
    for (int i = 0; i < 8; ++i) c = (c << 1) | (static_cast<int>(rng() & 255) < ones_per_256);
    b = static_cast<uint8_t>(c);
  }
  return v;
}

// The models must start out equal but be separate objects, because coding changes their state.
template <class P>
void expect_round_trip(P& enc_model, P& dec_model, const std::vector<uint8_t>& first,
                       const std::vector<uint8_t>& second) {
  const std::vector<uint8_t> archive = encode_streams(enc_model, first, second);
  struct Collect : StreamHooks {
    std::vector<uint8_t> got[2];
    void on_byte(int s, int b) { got[s].push_back(static_cast<uint8_t>(b)); }
  } hooks;
  ArchiveReader reader(archive.data(), archive.size());
  EXPECT_FALSE(decode_streams(dec_model, reader, first.size(), second.size(), hooks).truncated());
  EXPECT_EQ(hooks.got[0], first);
  EXPECT_EQ(hooks.got[1], second);
  // The decoder consumes exactly what the encoder wrote: no reads past the end.
  EXPECT_EQ(reader.bytes_read(), archive.size());
  EXPECT_EQ(reader.reads_past_end(), 0u);
}

TEST(ArithmeticCoder, RoundTripsAtEdgeProbabilities) {
  for (int p : {0, 1, 2047, 2048, 4095}) {
    for (int ones : {0, 128, 256}) {
      SCOPED_TRACE(testing::Message() << "p=" << p << " ones/256=" << ones);
      // Constant bits against an extreme p make every bit the improbable one, as with p = 4095 and
      // no ones.
      FixedPredictor enc{p}, dec{p};
      expect_round_trip(enc, dec, random_bytes(3000, 1, ones), random_bytes(5000, 2, ones));
      EXPECT_EQ(dec.start_count, 2);
    }
  }
}

TEST(ArithmeticCoder, RoundTripsAdaptiveTwoStreamsIncludingEmpty) {
  const std::pair<size_t, size_t> sizes[] = {{20000, 30000}, {1, 0}, {0, 1}, {0, 0}};
  for (auto [a, b] : sizes) {
    AdaptivePredictor enc, dec;
    expect_round_trip(enc, dec, random_bytes(a, 3, 40), random_bytes(b, 4, 220));
  }
}

TEST(ArithmeticDecoder, FirstBitAtHalfDependsOnTopBitOfFirstByte) {
  for (uint8_t first : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0x80}, uint8_t{0xFF}}) {
    const uint8_t bytes[4] = {first, 0, 0, 0};
    ArchiveReader reader(bytes, 4);
    FixedPredictor model{2048};
    ArithmeticDecoder<FixedPredictor> decoder(model, reader);
    decoder.start_stream();
    // At 2048 the split is 0x7FFFFFFF and the 1 side lies at or below it: a first byte of 0x7F
    // gives code 0x7F000000 and a 1, while 0x80 gives 0x80000000 and a 0.
    EXPECT_EQ(decoder.decode_bit(), first < 128 ? 1 : 0);
  }
}

TEST(ArithmeticDecoder, ReadsPast255AndCountsThem) {
  const uint8_t bytes[2] = {1, 2};
  ArchiveReader reader(bytes, 2);
  EXPECT_EQ(reader.next_byte(), 1);
  EXPECT_EQ(reader.next_byte(), 2);
  EXPECT_EQ(reader.next_byte(), 255);
  EXPECT_EQ(reader.next_byte(), 255);
  EXPECT_EQ(reader.reads_past_end(), 2u);
  // An empty archive decodes anyway.
  ArchiveReader empty(nullptr, 0);
  FixedPredictor model{100};
  ArithmeticDecoder<FixedPredictor> decoder(model, empty);
  decoder.start_stream();
  for (int i = 0; i < 100; ++i) decoder.decode_byte();
  // Starting the decoder alone takes four bytes, so a count above four shows that decoding went on
  // fetching.
  EXPECT_GT(empty.reads_past_end(), 4u);
}

// Cut anywhere, an archive stops decoding at the first check after it ran out,
// in the stream where it did; a complete one never stops.
TEST(DecodeStreams, CutArchiveStopsAtTheFirstCheckAfterItsEnd) {
  const std::vector<uint8_t> first = random_bytes(20000, 5, 60), second = random_bytes(30000, 6, 200);
  AdaptivePredictor encoder;
  const std::vector<uint8_t> archive = encode_streams(encoder, first, second);
  // Adding 1 keeps the step above zero and limits the loop to at most 23 cuts, the first of them
  // empty.
  for (size_t size = 0; size <= archive.size(); size += archive.size() / 23 + 1) {
    SCOPED_TRACE(testing::Message() << "cut to " << size << " of " << archive.size());
    ArchiveReader reader(archive.data(), size);
    RanOutProbe probe(reader);
    AdaptivePredictor decoder;
    const DecodeResult r = decode_streams(decoder, reader, first.size(), second.size(), probe);
    EXPECT_TRUE(probe.stopped_at_first_check(r)) << "stream " << r.stream << " byte " << r.decoded;
  }
  ArchiveReader reader(archive.data(), archive.size());
  AdaptivePredictor decoder;
  EXPECT_FALSE(decode_streams(decoder, reader, first.size(), second.size()).truncated());
}

TEST(ArithmeticDecoder, SkewedSplitShiftsInOneByte) {
  // Probability 0 on the full range: the 1-interval is [0, 2^20 - 1], whose top byte agrees once.
  const uint8_t bytes[12] = {};
  ArchiveReader reader(bytes, sizeof bytes);
  FixedPredictor model{0};
  ArithmeticDecoder<FixedPredictor> decoder(model, reader);
  decoder.start_stream();
  // The code is 0, inside the 1 side; after one shift the bounds' top bytes are 0x00 and 0x0F, so
  // no second byte is fetched.
  EXPECT_EQ(decoder.decode_bit(), 1);
  EXPECT_EQ(reader.bytes_read(), 4u + 1u);  // mid = 2^20 - 1: the top byte agrees once
}

}  // namespace
}  // namespace quire
