// Round trips through the whole model: what the encoder writes, the decoder
// must give back byte for byte, for any bytes; and any archive must decode
// to the requested lengths without leaving the model's tables.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "coding/archive_reader.h"
#include "driver/stream_codec.h"
#include "predictor/bit_predictor.h"
#include "predictor/sample_streams.h"

namespace quire {
namespace {

using Bytes = std::vector<uint8_t>;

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

TEST(RoundTrip, RandomBytes) { expect_round_trip(random_stream(6000, 1), random_stream(6000, 2)); }

// Plain English prose, shipped with the tests: a licence text free to copy.
TEST(RoundTrip, EnglishText) {
  const Bytes text = read_file(QUIRE_TEST_DATA "/apache-2.0.txt");
  ASSERT_EQ(text.size(), 11358u);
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
  const Bytes a = word_coded_text(3000, 5), b = random_stream(3000, 6);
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
    const Bytes archive = random_stream(3000, seed);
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
