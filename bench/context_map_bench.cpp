// Per-bit cost of the context history maps on a large map fed with text-like
// bytes and order-n hashes, as the order and text models drive them. The
// reported ns_per_context_bit is the time of one context slot in one bit.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "components/context_history_map.h"

namespace quire {
namespace {

// Stands in for the mixer's input list, written in place as the mixer's is.
struct InputSink {
  std::array<int16_t, 512> values{};
  int top = 0;
  int16_t* inputs() { return values.data(); }
  int input_top() const { return top; }
  void set_input_top(int t) { top = t; }
};

// Words of a large vocabulary drawn with a Zipf-like (log-uniform) rank, so
// that contexts repeat roughly as in text while the tables fill up widely.
std::vector<uint8_t> text_like_bytes(size_t n) {
  constexpr int kVocabulary = 60000;
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  std::vector<std::vector<uint8_t>> words(kVocabulary);
  for (auto& word : words) {
    const int len = 2 + (next() >> 28) % 9;
    for (int k = 0; k < len; ++k) word.push_back(static_cast<uint8_t>('a' + (next() >> 24) % 26));
  }
  std::vector<uint8_t> out;
  out.reserve(n + 16);
  while (out.size() < n) {
    const double u = (next() >> 8) / 16777216.0;
    const size_t rank = static_cast<size_t>(std::pow(double{kVocabulary}, u)) - 1;
    out.insert(out.end(), words[rank].begin(), words[rank].end());
    out.push_back((next() >> 29) == 0 ? '\n' : ' ');
  }
  out.resize(n);
  return out;
}

struct MapBench {
  explicit MapBench(size_t size_bytes, int contexts, int run_weight_odd, int run_mode)
      : shared(random), map(shared, size_bytes, contexts, run_weight_odd, 25, run_mode),
        stream(text_like_bytes(size_t{1} << 23)), contexts(contexts) {}

  // One byte: contexts from order-1.. hashes, then eight per-bit calls.
  template <bool kVariantA>
  void run_byte(size_t pos) {
    const uint8_t byte = stream[pos & (stream.size() - 1)];
    uint32_t h = 0;
    for (int k = 0; k < contexts; ++k) {
      h = (h + stream[(pos - 1 - k) & (stream.size() - 1)] + 1) * 0x2F0B3A49u;
      map.set_context_a16(h);
    }
    for (int j = 0; j < 8; ++j) {
      shared.context_counter = 0;
      sink.top = 0;
      if constexpr (kVariantA) {
        map.process_bit_a(sink, partial_byte, byte1, last_bit, j);
      } else {
        known += map.process_bit_b(sink, partial_byte, byte1, last_bit, j);
      }
      last_bit = (byte >> (7 - j)) & 1;
      partial_byte = 2 * partial_byte + last_bit;
    }
    byte1 = byte;
    partial_byte = 1;
  }

  LaggedRandom random;
  MapSharedState shared;
  ContextHistoryMap map;
  std::vector<uint8_t> stream;
  InputSink sink;
  int contexts;
  int partial_byte = 1, byte1 = 0, last_bit = 0;
  long known = 0;
};

template <bool kVariantA>
void BM_ContextMap(benchmark::State& state) {
  const size_t size_bytes = size_t{1} << state.range(0);
  const int contexts = static_cast<int>(state.range(1));
  MapBench bench(size_bytes, contexts, kVariantA ? 8 : 0, 1);
  size_t pos = 64;
  // Warm up until the map holds a realistic spread of contexts.
  for (int k = 0; k < 1 << 20; ++k) bench.run_byte<kVariantA>(pos++);
  for (auto _ : state) {
    bench.run_byte<kVariantA>(pos++);
    benchmark::DoNotOptimize(bench.sink.values.data());
  }
  benchmark::DoNotOptimize(bench.known);
  const double context_bits = static_cast<double>(state.iterations()) * contexts * 8;
  state.counters["ns_per_context_bit"] = benchmark::Counter(
      context_bits * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Arguments: log2 of the bucket array size, number of contexts.
BENCHMARK(BM_ContextMap<false>)
    ->Name("process_bit_b")
    ->Args({27, 5})
    ->Args({27, 15})
    ->Args({16, 5});
BENCHMARK(BM_ContextMap<true>)->Name("process_bit_a")->Args({25, 6})->Args({16, 6});

}  // namespace
}  // namespace quire
