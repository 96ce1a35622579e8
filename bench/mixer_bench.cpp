// The mixer's inner routines per vector path, and one whole bit of the
// first layer (train, 440 inputs, six selectors, mix).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "components/mixer_kernels.h"
#include "components/mixer_layer.h"
#include "components/zeroed_buffer.h"

namespace quire {
namespace {

constexpr int kInputs = 440;
constexpr int kRanges[6] = {1792, 1792, 8, 1536, 1792, 2048};

// Random 64-byte aligned lanes. The start's offset within its page is given so
// that inputs and weights do not share page offsets (which would make loads
// wait on unrelated stores and measure that instead of the routine).
struct BenchLanes {
  BenchLanes(uint32_t seed, int spread, int page_offset)
      : buffer(4096), lanes(buffer.as<int16_t>() + page_offset / 2) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> v(-spread, spread);
    for (int i = 0; i < kInputs; ++i) lanes[i] = static_cast<int16_t>(v(rng));
  }
  ZeroedBuffer buffer;
  int16_t* lanes;
};

void dot_product_bench(benchmark::State& state, VectorPath path) {
  const MixerKernels& k = mixer_kernels(path);
  const int lanes = static_cast<int>(state.range(0));
  BenchLanes in(1, 2047, 0), w(2, 4000, 1024);
  for (auto _ : state) {
    benchmark::DoNotOptimize(k.dot_product(in.lanes, w.lanes, lanes));
    benchmark::ClobberMemory();
  }
}

void train_weights_bench(benchmark::State& state, VectorPath path) {
  const MixerKernels& k = mixer_kernels(path);
  const int lanes = static_cast<int>(state.range(0));
  BenchLanes in(1, 2047, 0), w(2, 4000, 1024);
  int err = 1000;
  for (auto _ : state) {
    k.train_weights(in.lanes, w.lanes, lanes, err);
    err = -err;  // keeps the weights bounded
    benchmark::ClobberMemory();
  }
}

// Six sets against one input list in one call, as the first layer mixes and trains.
void six_sets_bench(benchmark::State& state, VectorPath path) {
  const MixerKernels& k = mixer_kernels(path);
  BenchLanes in(1, 2047, 0);
  std::vector<std::unique_ptr<BenchLanes>> sets;
  int16_t* w[6];
  for (int i = 0; i < 6; ++i) {
    sets.push_back(std::make_unique<BenchLanes>(2 + i, 4000, 1024 + 64 * i));
    w[i] = sets.back()->lanes;
  }
  int errs[6] = {1000, -700, 300, -1200, 900, -50};
  int32_t out[6];
  for (auto _ : state) {
    k.dot_products(in.lanes, w, 6, 448, out);
    k.train_weight_sets(in.lanes, w, errs, 6, 448);
    for (int& e : errs) e = -e;  // keeps the weights bounded
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}

// Precomputed bits: inputs, selector values and the coded bit.
struct BitSample {
  std::vector<int16_t> inputs;
  int selector[6];
  int bit;
};

// selector_pool 0: selectors spread over all weight sets (mostly cache misses);
// otherwise each selector takes one of selector_pool values (sets stay cached).
std::vector<BitSample> make_samples(int count, int selector_pool) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> input(-2047, 2047), bit(0, 1);
  std::vector<BitSample> samples(static_cast<size_t>(count));
  for (BitSample& s : samples) {
    s.inputs.resize(kInputs);
    for (int16_t& x : s.inputs) x = static_cast<int16_t>(input(rng));
    for (int i = 0; i < 6; ++i) {
      const int top = selector_pool == 0 ? kRanges[i] : std::min(selector_pool, kRanges[i]);
      s.selector[i] = std::uniform_int_distribution<int>(0, top - 1)(rng);
    }
    s.bit = bit(rng);
  }
  return samples;
}

void train_and_mix(benchmark::State& state, VectorPath path, int selector_pool) {
  MixerLayer mixer(kInputs, 8968, 6, 448, path);
  const std::vector<BitSample> samples = make_samples(4096, selector_pool);
  size_t n = 0;
  for (auto _ : state) {
    const BitSample& s = samples[n++ & 4095];
    mixer.train(s.bit);
    // The predictor starts fetching the chosen sets while its models work.
    for (int i = 0, base = 0; i < 6; base += kRanges[i++])
      mixer.prefetch_weight_set<kInputs * 2>(base + s.selector[i]);
    for (int16_t x : s.inputs) mixer.add_input(x);
    for (int i = 0; i < 6; ++i) mixer.add_selector(s.selector[i], kRanges[i]);
    benchmark::DoNotOptimize(mixer.mix(s.bit));
  }
}


// Every routine on every path this processor has. The kernels run over 448
// lanes as the first layer calls them (440 inputs padded to whole blocks) and
// over 440 to show the cost of a remainder.
const bool registered = [] {
  for (VectorPath path : available_vector_paths()) {
    const std::string name = vector_path_name(path);
    benchmark::RegisterBenchmark(("dot_product/" + name).c_str(), dot_product_bench, path)->Arg(448)->Arg(440);
    benchmark::RegisterBenchmark(("train_weights/" + name).c_str(), train_weights_bench, path)->Arg(448)->Arg(440);
    benchmark::RegisterBenchmark(("six_sets/" + name).c_str(), six_sets_bench, path);
    benchmark::RegisterBenchmark(("train_and_mix_spread/" + name).c_str(), train_and_mix, path, 0);
    benchmark::RegisterBenchmark(("train_and_mix_cached/" + name).c_str(), train_and_mix, path, 8);
  }
  return true;
}();

}  // namespace
}  // namespace quire
