// Round trips through the whole model: what the encoder writes, the decoder
// must give back byte for byte, for any bytes; and any archive must decode
// to the requested lengths without leaving the model's tables.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "coding/archive_reader.h"
#include "driver/stream_codec.h"
#include "predictor/bit_predictor.h"

namespace quire {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (uint8_t& c : out) c = static_cast<uint8_t>(rng());
  return out;
}

std::string random_word(std::mt19937& rng) {
  std::string w;
  const int length = 2 + static_cast<int>(rng() % 9);
  for (int i = 0; i < length; ++i) w += static_cast<char>('a' + rng() % 26);
  return w;
}

// Byte 0, a head of text, a long list of words one per CR LF line, a tail.
Bytes dictionary_material(size_t words, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(1, '\0');
  for (int i = 0; i < 200; ++i) s += random_word(rng) + (i % 12 == 11 ? "\r\n" : " ");
  for (size_t i = 0; i < words; ++i) s += random_word(rng) + "\r\n";
  for (int i = 0; i < 150; ++i) s += (i % 3 ? "x" : "=") + random_word(rng) + "\r\n";
  return Bytes(s.begin(), s.end());
}

// Text as the word coder writes it: word codes of one to three bytes, the
// control bytes that mark capitals and escapes, spaces, punctuation, newlines.
Bytes word_coded_text(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Bytes> vocabulary;
  for (int k = 0; k < 3000; ++k) {
    const uint8_t last = static_cast<uint8_t>(0x80 + rng() % 0x50);
    if (k < 80) vocabulary.push_back({last});
    else if (k < 1500) vocabulary.push_back({static_cast<uint8_t>(0xD0 + rng() % 0x20), last});
    else vocabulary.push_back({static_cast<uint8_t>(0xF0 + rng() % 16),
                               static_cast<uint8_t>(0xD0 + rng() % 0x20), last});
  }
  const uint8_t controls[] = {4, 6, 7, 12, 64};
  Bytes out;
  int words_in_line = 0;
  while (out.size() < n) {
    const uint32_t r = rng() % 100;
    if (r < 8) out.push_back(controls[rng() % 5]);
    // Zipf-like: small indices far more often.
    const size_t index = static_cast<size_t>(vocabulary.size() * std::pow((rng() % 10000) / 10000.0, 3));
    out.insert(out.end(), vocabulary[index].begin(), vocabulary[index].end());
    if (r >= 95) out.push_back(static_cast<uint8_t>(",.;:()"[rng() % 6]));
    if (++words_in_line > 8 + static_cast<int>(rng() % 20)) {
      out.push_back('\n');
      if (rng() % 4 == 0) out.insert(out.end(), {'[', '['});
      words_in_line = 0;
    } else {
      out.push_back(' ');
    }
  }
  out.resize(n);
  return out;
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Collect : StreamHooks {
  explicit Collect(Bytes* out) : out(out) {}
  void on_byte(int stream, int byte) { out[stream].push_back(static_cast<uint8_t>(byte)); }
  Bytes* out;
};

void expect_round_trip(const Bytes& first, const Bytes& second) {
  auto encoder_model = std::make_unique<BitPredictor>();
  const Bytes archive = encode_streams(*encoder_model, first, second);
  auto decoder_model = std::make_unique<BitPredictor>();
  ArchiveReader reader(archive.data(), archive.size());
  Bytes decoded[2];
  decode_streams(*decoder_model, reader, static_cast<uint32_t>(first.size()),
                 static_cast<uint32_t>(second.size()), Collect(decoded));
  EXPECT_TRUE(decoded[0] == first) << "first stream";
  EXPECT_TRUE(decoded[1] == second) << "second stream";
  EXPECT_EQ(reader.reads_past_end(), 0u);
  EXPECT_EQ(decoder_model->history_pos(), first.size() + second.size());
  EXPECT_EQ(encoder_model->history_pos(), first.size() + second.size());
}

TEST(RoundTrip, RandomBytes) { expect_round_trip(random_bytes(6000, 1), random_bytes(6000, 2)); }

TEST(RoundTrip, TextFileOfTheMachine) {
  Bytes text = read_file("/usr/share/common-licenses/GPL-3");
  if (text.empty()) GTEST_SKIP() << "no license text on this machine";
  text.resize(std::min<size_t>(text.size(), 24000));
  expect_round_trip(text, Bytes(text.begin(), text.begin() + 4000));
}

TEST(RoundTrip, DictionaryMaterialThenWordCodedText) {
  const Bytes first = dictionary_material(2000, 3);
  const Bytes second = word_coded_text(24000, 4);
  expect_round_trip(first, second);
}

TEST(RoundTrip, EmptyAndSingleByteStreams) {
  expect_round_trip({}, {});
  expect_round_trip({0x41}, {});
  expect_round_trip({}, {0xFF});
}

TEST(Predictor, StreamStartAndWeightReset) {
  auto model = std::make_unique<BitPredictor>();
  model->start_stream();
  for (int c : {0x41, 0x42})
    for (int i = 7; i >= 0; --i) model->update((c >> i) & 1);
  EXPECT_NE(model->probability(), 2048);
  model->reset_mixer_weights();
  for (int k = 0; k < model->mixer().weight_set_count(); k += 997)
    ASSERT_EQ(model->mixer().weight_set(k)[k % 440], 448);
  model->start_stream();
  EXPECT_EQ(model->probability(), 2048);
  EXPECT_EQ(model->history_pos(), 2u) << "the history carries over";
  EXPECT_EQ(model->history()[1], 0x42);
}

TEST(Predictor, BuffersForTheTextStages) {
  auto model = std::make_unique<BitPredictor>();
  EXPECT_EQ(model->expansion_buffer().size(), size_t{1} << 27);
  EXPECT_EQ(model->output_buffer().size(), size_t{1} << 27);
  EXPECT_NE(model->expansion_buffer().data(), model->output_buffer().data());
}

// Two models side by side share nothing: each codes as if it were alone.
TEST(Predictor, TwoModelsDoNotInterfere) {
  const Bytes a = word_coded_text(3000, 5), b = random_bytes(3000, 6);
  auto alone = std::make_unique<BitPredictor>();
  std::vector<int> alone_p;
  for (uint8_t c : a)
    for (int i = 7; i >= 0; --i) {
      alone->update((c >> i) & 1);
      alone_p.push_back(alone->probability());
    }
  auto first = std::make_unique<BitPredictor>();
  auto second = std::make_unique<BitPredictor>();
  size_t k = 0;
  for (size_t n = 0; n < a.size(); ++n)
    for (int i = 7; i >= 0; --i, ++k) {
      first->update((a[n] >> i) & 1);
      second->update((b[n] >> i) & 1);
      ASSERT_EQ(first->probability(), alone_p[k]) << "bit " << k;
    }
}

// Garbage archives reach every corner of the model; decoding must end and
// stay inside the tables (checked by the sanitizer build).
TEST(Predictor, ArbitraryArchivesDecodeToTheRequestedLengths) {
  for (uint32_t seed : {7u, 8u}) {
    const Bytes archive = random_bytes(3000, seed);
    auto model = std::make_unique<BitPredictor>();
    ArchiveReader reader(archive.data(), archive.size());
    Bytes decoded[2];
    decode_streams(*model, reader, 3000, 3000, Collect(decoded));
    EXPECT_EQ(decoded[0].size(), 3000u);
    EXPECT_EQ(decoded[1].size(), 3000u);
  }
}

}  // namespace
}  // namespace quire
