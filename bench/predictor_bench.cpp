// The whole model on realistic streams: a complete first stream of dictionary
// material and word-coded article text after it, taken from the long
// conformance vector. Reports time per coded bit and the peak memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "coding/archive_reader.h"
#include "driver/stream_codec.h"
#include "platform/peak_memory.h"
#include "predictor/bit_predictor.h"
#include "predictor/sample_streams.h"

namespace quire {
namespace {

constexpr uint32_t kFirstLength = 465212;
uint32_t env_length(const char* name, uint32_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10)) : fallback;
}
// Bytes of the real second stream to code; QUIRE_BENCH_SECOND overrides (up to 5,200,000).
uint32_t second_length() { return env_length("QUIRE_BENCH_SECOND", 1000000u); }

// The vectors live beside the tests, found from this file's own path.
std::string archive_path() {
  const std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/../tests/data/conformance/text-long/archive";
}

std::vector<uint8_t> read_archive() {
  std::ifstream in(archive_path(), std::ios::binary);
  if (!in) std::fprintf(stderr, "predictor_bench: cannot read %s\n", archive_path().c_str());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Collect : StreamHooks {
  explicit Collect(std::vector<uint8_t>* out) : out(out) {}
  void on_byte(int stream, int byte) { out[stream].push_back(static_cast<uint8_t>(byte)); }
  std::vector<uint8_t>* out;
};

struct Streams {
  std::vector<uint8_t> archive;
  std::vector<uint8_t> bytes[2];
};

// Decoded once: the streams the encode benchmark codes.
const Streams& streams() {
  static const Streams s = [] {
    Streams r;
    r.archive = read_archive();
    auto model = std::make_unique<BitPredictor>();
    ArchiveReader reader(r.archive.data(), r.archive.size());
    decode_streams(*model, reader, kFirstLength, second_length(), Collect(r.bytes));
    return r;
  }();
  return s;
}

using Clock = std::chrono::steady_clock;

// Microseconds per coded bit over the timed runs, and the peak resident memory.
void report(benchmark::State& state, size_t bytes, Clock::duration timed) {
  const double seconds = std::chrono::duration<double>(timed).count();
  state.counters["us_per_bit"] =
      seconds * 1e6 / (static_cast<double>(bytes) * 8 * static_cast<double>(state.iterations()));
  state.counters["peak_MiB"] = static_cast<double>(platform::peak_memory_kib()) / 1024.0;
}

void BM_Decode(benchmark::State& state, VectorPath path) {
  const Streams& s = streams();
  Clock::duration timed{};
  for (auto _ : state) {
    state.PauseTiming();
    auto model = std::make_unique<BitPredictor>(path);
    ArchiveReader reader(s.archive.data(), s.archive.size());
    state.ResumeTiming();
    const auto start = Clock::now();
    decode_streams(*model, reader, kFirstLength, static_cast<uint32_t>(s.bytes[1].size()));
    timed += Clock::now() - start;
    benchmark::DoNotOptimize(model->history_pos());
    state.PauseTiming();
    model.reset();
    state.ResumeTiming();
  }
  report(state, s.bytes[0].size() + s.bytes[1].size(), timed);
}

// map_size_cap not 0: every map cut to that size, so that the maps hardly
// wait on memory. The same bytes are coded, so against Encode the time shows
// that wait; the archive is then not the real one.
void BM_Encode(benchmark::State& state, VectorPath path, size_t map_size_cap) {
  const Streams& s = streams();
  Clock::duration timed{};
  for (auto _ : state) {
    state.PauseTiming();
    auto model = std::make_unique<BitPredictor>(path, map_size_cap);
    state.ResumeTiming();
    const auto start = Clock::now();
    const std::vector<uint8_t> archive = encode_streams(*model, s.bytes[0], s.bytes[1]);
    timed += Clock::now() - start;
    benchmark::DoNotOptimize(archive.data());
    state.PauseTiming();
    if (map_size_cap == 0 && s.bytes[1].size() == 5200000 && archive != s.archive) {
      state.SkipWithError("archive differs");
    }
    model.reset();
    state.ResumeTiming();
  }
  report(state, s.bytes[0].size() + s.bytes[1].size(), timed);
}

// Synthetic dictionary material and several MB of word-coded text, encoded
// and decoded back; fails unless every byte comes back.
void BM_RoundTrip(benchmark::State& state) {
  const std::vector<uint8_t> first = dictionary_material(40000, 11);
  const std::vector<uint8_t> second = word_coded_text(env_length("QUIRE_BENCH_SYNTHETIC", 3000000u), 12);
  const auto start = Clock::now();
  for (auto _ : state) {
    auto encoder_model = std::make_unique<BitPredictor>();
    const std::vector<uint8_t> archive = encode_streams(*encoder_model, first, second);
    encoder_model.reset();
    auto decoder_model = std::make_unique<BitPredictor>();
    ArchiveReader reader(archive.data(), archive.size());
    std::vector<uint8_t> decoded[2];
    decode_streams(*decoder_model, reader, static_cast<uint32_t>(first.size()),
                   static_cast<uint32_t>(second.size()), Collect(decoded));
    if (decoded[0] != first || decoded[1] != second) state.SkipWithError("round trip differs");
    state.counters["archive_bytes"] = static_cast<double>(archive.size());
  }
  report(state, 2 * (first.size() + second.size()), Clock::now() - start);
}

void register_all() {
  benchmark::RegisterBenchmark("RoundTrip/synthetic", BM_RoundTrip)->Iterations(1)->Unit(benchmark::kSecond);
  for (VectorPath path : {widest_vector_path(), VectorPath::sse2}) {
    if (!vector_path_supported(path)) continue;
    const std::string name = vector_path_name(path);
    benchmark::RegisterBenchmark(("Decode/" + name).c_str(), BM_Decode, path)
        ->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark(("Encode/" + name).c_str(), BM_Encode, path, size_t{0})
        ->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark(("EncodeMapsInCache/" + name).c_str(), BM_Encode, path, size_t{65536})
        ->Iterations(1)->Unit(benchmark::kSecond);
  }
}

const int registered = (register_all(), 0);

}  // namespace
}  // namespace quire
