#pragma once
// Binary arithmetic decoder of the archive and its mirror-image encoder.
// Both drive a predictor P through a small interface:
//   int  probability() const;  // 12-bit chance that the next bit is 1
//   void update(int bit);      // learn the coded bit, leave the next probability
//   void start_stream();       // stream start: reset shared tables, probability 2048
#include <cstdint>
#include <vector>

#include "coding/archive_reader.h"

namespace quire {

// The share of the interval, in 4096ths, that codes a 1: 0 to 2047 move up
// by one so that neither part is ever empty.
inline uint32_t coded_probability(int probability) {
  return static_cast<uint32_t>(probability < 2048 ? probability + 1 : probability);
}

// The split point of [low, high] for probability p; the lower part codes a 1.
inline uint32_t split_point(uint32_t low, uint32_t high, int probability) {
  const uint32_t p = coded_probability(probability);
  const uint32_t range = high - low;
  return low + (range >> 12) * p + (((range & 4095u) * p) >> 12);
}

// The decoder's registers between two bits.
struct DecoderRegisters {
  uint32_t low = 0, high = 0xFFFFFFFFu, code = 0;
};

template <class Predictor>
class ArithmeticDecoder {
 public:
  ArithmeticDecoder(Predictor& predictor, ArchiveReader& archive)
      : predictor_(predictor), archive_(archive) {}

  DecoderRegisters registers() const { return {low_, high_, code_}; }
  // Goes on from registers taken within a stream, with the archive read up to
  // where they were taken.
  void resume(const DecoderRegisters& r) {
    low_ = r.low;
    high_ = r.high;
    code_ = r.code;
  }

  void start_stream() {
    low_ = 0;
    high_ = 0xFFFFFFFFu;
    code_ = 0;
    for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | static_cast<uint32_t>(archive_.next_byte());
    predictor_.start_stream();
  }

  int decode_bit() {
    const uint32_t mid = split_point(low_, high_, predictor_.probability());
    const int bit = code_ <= mid ? 1 : 0;
    if (bit) high_ = mid; else low_ = mid + 1;
    predictor_.update(bit);
    while (((low_ ^ high_) & 0xFF000000u) == 0) {
      low_ <<= 8;
      high_ = (high_ << 8) | 255u;
      code_ = (code_ << 8) | static_cast<uint32_t>(archive_.next_byte());
    }
    return bit;
  }

  // Returns the byte for callers that want it; the predictor keeps its own copy.
  int decode_byte() {
    int c = 0;
    for (int i = 0; i < 8; ++i) c = (c << 1) | decode_bit();
    return c;
  }

 private:
  Predictor& predictor_;
  ArchiveReader& archive_;
  uint32_t low_ = 0, high_ = 0xFFFFFFFFu, code_ = 0;
};

template <class Predictor>
class ArithmeticEncoder {
 public:
  ArithmeticEncoder(Predictor& predictor, std::vector<uint8_t>& out)
      : predictor_(predictor), out_(out) {}

  void start_stream() {
    low_ = 0;
    high_ = 0xFFFFFFFFu;
    predictor_.start_stream();
  }

  void encode_bit(int bit) {
    const uint32_t mid = split_point(low_, high_, predictor_.probability());
    if (bit) high_ = mid; else low_ = mid + 1;
    predictor_.update(bit);
    while (((low_ ^ high_) & 0xFF000000u) == 0) {
      out_.push_back(static_cast<uint8_t>(low_ >> 24));
      low_ <<= 8;
      high_ = (high_ << 8) | 255u;
    }
  }

  void encode_byte(int c) {
    for (int i = 7; i >= 0; --i) encode_bit((c >> i) & 1);
  }

  // The final low, most significant byte first: exactly the four bytes the
  // decoder still holds in its code register when the stream ends.
  void flush() {
    for (int s = 24; s >= 0; s -= 8) out_.push_back(static_cast<uint8_t>(low_ >> s));
  }

 private:
  Predictor& predictor_;
  std::vector<uint8_t>& out_;
  uint32_t low_ = 0, high_ = 0xFFFFFFFFu;
};

}  // namespace quire
