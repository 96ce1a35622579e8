// The model in lanes: time per coded bit at 1 to 6 lanes on the start of the
// long text case, how often the lanes waited for each other, and what one
// exchange between two threads costs by itself.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "coding/archive_reader.h"
#include "driver/stream_codec.h"
#include "predictor/bit_predictor.h"
#include "predictor/lane_team.h"

namespace quire {
namespace {

// The whole first stream and the start of the second.
constexpr uint32_t kFirstLength = 465212;
constexpr uint32_t kSecondLength = 200000;

std::vector<uint8_t> read_archive() {
  const std::string here = __FILE__;
  const std::string path = here.substr(0, here.rfind('/')) + "/../tests/data/conformance/text-long/archive";
  std::ifstream in(path, std::ios::binary);
  if (!in) std::fprintf(stderr, "lanes_bench: cannot read %s\n", path.c_str());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_DecodeInLanes(benchmark::State& state) {
  static const std::vector<uint8_t> archive = read_archive();
  const int lanes = static_cast<int>(state.range(0));
  WaitCounts waits;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto model = std::make_unique<BitPredictor>(widest_vector_path(), 0, lanes);
    model->watch_lanes({LaneWatchSettings::Mode::kHold, 0});  // the lanes' own cost, however they fare
    ArchiveReader reader(archive.data(), archive.size());
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    decode_streams(*model, reader, kFirstLength, kSecondLength);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    const WaitCounts w = model->lane_waits();
    waits.waits += w.waits;
    waits.sleeps += w.sleeps;
    model.reset();
    state.ResumeTiming();
  }
  const double bits = 8.0 * (kFirstLength + kSecondLength) * static_cast<double>(state.iterations());
  state.counters["us_per_bit"] = seconds * 1e6 / bits;
  state.counters["waits_per_bit"] = static_cast<double>(waits.waits) / bits;
  state.counters["sleeps_per_Mbit"] = static_cast<double>(waits.sleeps) * 1e6 / bits;
}
BENCHMARK(BM_DecodeInLanes)->DenseRange(1, 6)->Unit(benchmark::kSecond)->Iterations(1);

// One round trip: this thread publishes, the other answers.
void BM_SignalRoundTrip(benchmark::State& state) {
  Signal there, back;
  WaitCounts counts, other_counts;
  const uint32_t rounds = 200000;
  std::thread partner([&] {
    for (uint32_t k = 1; k <= rounds; ++k) {
      there.wait_for(k, other_counts);
      back.publish(k);
    }
  });
  uint32_t k = 0;
  for (auto _ : state) {
    if (k == rounds) break;
    ++k;
    there.publish(k);
    back.wait_for(k, counts);
  }
  for (; k < rounds; ++k) {
    there.publish(k + 1);
    back.wait_for(k + 1, counts);
  }
  partner.join();
}
BENCHMARK(BM_SignalRoundTrip)->Iterations(100000);

}  // namespace
}  // namespace quire
