/*
 * Condenses the cost in bits of each coded byte into a CostMap and prints it as text tables.
 * summarize_costs cuts the costs into windows, adds them up per stream and per byte kind, and
 * lists where the model's settings change; second_stream_kinds can supply the kinds it takes. The
 * archive sizes are not filled in there, so the caller has to set them before print_cost_summary
 * for the archive columns to mean anything. bit_cost_table stands apart and gives the cost of one
 * bit under each 12-bit prediction.
 */
#include "tools/costmap/cost_map.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "coding/arithmetic_coder.h"
#include "components/direct_bit_map.h"
#include "components/mixer_layer.h"
#include "format/layout.h"
#include "predictor/final_chain.h"

namespace quire {

static_assert(static_cast<int>(InputKind::kEscape) + 1 == kUnreadKind && kUnreadKind + 1 == kByteKinds,
              "kByteKindNames lists the expander's kinds in their order, then the unread bytes");

const BitCostTable& bit_cost_table() {
  static const BitCostTable table = [] {
    BitCostTable t{};
    for (int p = 0; p < 4096; ++p) {
      // A bit costs minus the base-2 logarithm of its probability. If coded_probability gives
      // 1024, a one has probability 0.25 and costs 2 bits, and a zero costs about 0.415. Both
      // costs are finite only while the result lies strictly between 0 and 4096.
      const double one = coded_probability(p) / 4096.0;
      t.cost[1][p] = -std::log2(one);
      t.cost[0][p] = -std::log2(1.0 - one);
    }
    return t;
  }();
  return table;
}

uint64_t default_window_bytes(uint64_t total_bytes) {
  // Rounded up, so that total_bytes splits into at most kDefaultWindowCount windows; cost_windows
  // may make one more, because it also cuts at the stream boundary. The floor of 1 matters for an
  // empty input: a window of 0 bytes would never move the loop there forward.
  return std::max<uint64_t>(1, (total_bytes + kDefaultWindowCount - 1) / kDefaultWindowCount);
}

std::vector<CostWindow> cost_windows(std::span<const double> costs, uint64_t first_length,
                                     uint64_t window_bytes) {
  std::vector<CostWindow> windows;
  const uint64_t bounds[3] = {0, std::min<uint64_t>(first_length, costs.size()), costs.size()};
  for (int stream = 0; stream < 2; ++stream) {
    // Each stream starts a window of its own, so none spans both. Ten costs with a first stream of
    // 4 and windows of 3 give the starts 0, 3, 4 and 7, with lengths 3, 1, 3 and 3.
    for (uint64_t start = bounds[stream]; start < bounds[stream + 1]; start += window_bytes) {
      const uint64_t end = std::min(start + window_bytes, bounds[stream + 1]);
      const double bits = std::accumulate(costs.begin() + start, costs.begin() + end, 0.0);
      windows.push_back({stream, start, end - start, bits});
    }
  }
  return windows;
}

std::vector<uint8_t> second_stream_kinds(std::span<const uint8_t> second, const WordExpander& expander) {
  // The run hands the expander its second stream without a few leading bytes and the last one.
  constexpr Layout run = fixed_layout();
  constexpr uint64_t lead = run.expander_input_start - run.first_stream_length;
  constexpr uint64_t trail = run.second_stream_length - lead - run.expander_input_length;
  std::vector<uint8_t> kinds(second.size(), kUnreadKind);
  // A stream this short has no byte the expander would read, so its bytes all keep kUnreadKind.
  // The test also keeps the unsigned subtraction below from wrapping.
  if (second.size() <= lead + trail) return kinds;
  std::vector<InputKind> read(second.size() - lead - trail);
  expander.classify_input(second.subspan(lead, read.size()), read);
  std::transform(read.begin(), read.end(), kinds.begin() + lead,
                 [](InputKind k) { return static_cast<uint8_t>(k); });
  return kinds;
}

std::vector<ModelSwitch> model_switches(uint64_t end) {
  std::vector<ModelSwitch> all = {{kParamSwitch1, "mixer set 1"},
                                  {kParamSwitch2, "mixer set 2"},
                                  {DirectBitMap::kSlowRateStart, "direct maps slower"}};
  // Finds each rate change by comparing neighbouring positions, so the work grows with end. The
  // rate in force at position 0 is not listed as a switch.
  for (uint64_t pos = 1; pos < end; ++pos) {
    const int rate = refiner_rate(static_cast<uint32_t>(pos));
    if (rate != refiner_rate(static_cast<uint32_t>(pos - 1)))
      all.push_back({pos, std::string("refiner rate ").append(std::to_string(rate))});
  }
  // The three fixed switches were added without looking at end, so those the run did not reach are
  // dropped here.
  std::erase_if(all, [end](const ModelSwitch& s) { return s.position >= end; });
  std::sort(all.begin(), all.end(),
            [](const ModelSwitch& a, const ModelSwitch& b) { return a.position < b.position; });
  return all;
}

CostMap summarize_costs(std::span<const double> costs, uint64_t first_length,
                        std::span<const uint8_t> second_kinds, uint64_t window_bytes) {
  CostMap map;
  // Clamped, so when there are fewer costs than first_length they all count as the first stream
  // and the second is empty.
  map.stream_length[0] = std::min<uint64_t>(first_length, costs.size());
  map.stream_length[1] = costs.size() - map.stream_length[0];
  map.window_bytes = window_bytes;
  map.windows = cost_windows(costs, first_length, window_bytes);
  for (const CostWindow& w : map.windows) {
    map.streams[w.stream].bytes += w.bytes;
    map.streams[w.stream].bits += w.bits;
  }
  const std::span<const double> second = costs.subspan(map.stream_length[0]);
  // Stops at the shorter of the two, so second-stream bytes without a kind count in the stream
  // total but in no kind. Each kind is used as an index and must be below kByteKinds.
  for (size_t i = 0; i < second.size() && i < second_kinds.size(); ++i) {
    map.kinds[second_kinds[i]].bytes += 1;
    map.kinds[second_kinds[i]].bits += second[i];
  }
  map.switches = model_switches(costs.size());
  return map;
}

std::vector<size_t> costliest_windows(const std::vector<CostWindow>& windows, size_t n) {
  std::vector<size_t> order(windows.size());
  std::iota(order.begin(), order.end(), size_t{0});
  n = std::min(n, order.size());
  // Ranks by a window's total bits, not by bits per byte, so a short window at the end of a stream
  // tends to rank low even when its bytes are costly. Only the first n places are put in order.
  std::partial_sort(order.begin(), order.begin() + n, order.end(),
                    [&](size_t a, size_t b) { return windows[a].bits > windows[b].bits; });
  order.resize(n);
  return order;
}

namespace {

// An empty total gives 0, which keeps a division by zero out of the tables.
double per_byte(const BitTotal& t) { return t.bytes > 0 ? t.bits / static_cast<double>(t.bytes) : 0.0; }

void print_streams(std::FILE* out, const CostMap& map) {
  static const char* const names[2] = {"first", "second"};
  std::fprintf(out, "%-8s %12s %16s %10s %14s %18s\n", "stream", "bytes", "cost bits", "bits/byte",
               "archive bytes", "archive bits/byte");
  BitTotal both;
  for (int s = 0; s < 2; ++s) {
    const BitTotal& t = map.streams[s];
    // Archive bits per input byte: 250 archive bytes for a stream of 1000 bytes give 2.0.
    const double actual = t.bytes > 0 ? 8.0 * map.archive_bytes[s] / static_cast<double>(t.bytes) : 0.0;
    std::fprintf(out, "%-8s %12llu %16.1f %10.4f %14llu %18.4f\n", names[s],
                 static_cast<unsigned long long>(t.bytes), t.bits, per_byte(t),
                 static_cast<unsigned long long>(map.archive_bytes[s]), actual);
    both.bytes += t.bytes;
    both.bits += t.bits;
  }
  // The last figure divides the summed cost by the archive's size in bits, so 1000 bits of cost
  // against an archive of 125 bytes print as 1.000000.
  std::fprintf(out, "%-8s %12llu %16.1f %10.4f %14llu  (archive file; cost/size %.6f)\n", "both",
               static_cast<unsigned long long>(both.bytes), both.bits, per_byte(both),
               static_cast<unsigned long long>(map.archive_size),
               map.archive_size > 0 ? both.bits / (8.0 * map.archive_size) : 0.0);
}

void print_switches(std::FILE* out, const CostMap& map) {
  std::fprintf(out, "\nmarks: second stream from %llu", static_cast<unsigned long long>(map.stream_length[0]));
  for (const ModelSwitch& s : map.switches)
    std::fprintf(out, "; %s from %llu", s.what.c_str(), static_cast<unsigned long long>(s.position));
  std::fputs("\n", out);
}

void print_costliest(std::FILE* out, const CostMap& map) {
  std::fprintf(out, "\ncostliest windows of %llu bytes:\n%-5s %-7s %12s %12s %8s %12s %10s\n",
               static_cast<unsigned long long>(map.window_bytes), "rank", "stream", "offset",
               "position", "bytes", "cost bits", "bits/byte");
  int rank = 0;
  for (const size_t i : costliest_windows(map.windows, 10)) {
    const CostWindow& w = map.windows[i];
    // Window starts count across both streams, so the second stream's offset is taken from its own
    // beginning: with a first stream of 100 bytes, a start of 130 prints as offset 30 and position
    // 130.
    const uint64_t offset = w.start - (w.stream == 1 ? map.stream_length[0] : 0);
    std::fprintf(out, "%-5d %-7s %12llu %12llu %8llu %12.1f %10.4f\n", ++rank, w.stream ? "second" : "first",
                 static_cast<unsigned long long>(offset), static_cast<unsigned long long>(w.start),
                 static_cast<unsigned long long>(w.bytes), w.bits, per_byte({w.bytes, w.bits}));
  }
}

void print_kinds(std::FILE* out, const CostMap& map) {
  // The percentages are shares of the whole second stream, so they add up to less than 100 when
  // some of its bytes were given no kind.
  const BitTotal& all = map.streams[1];
  std::fprintf(out, "\nsecond stream by byte kind:\n%-10s %12s %7s %16s %7s %10s\n", "kind", "bytes",
               "bytes%", "cost bits", "cost%", "bits/byte");
  for (int k = 0; k < kByteKinds; ++k) {
    const BitTotal& t = map.kinds[k];
    std::fprintf(out, "%-10s %12llu %7.2f %16.1f %7.2f %10.4f\n", kByteKindNames[k],
                 static_cast<unsigned long long>(t.bytes),
                 all.bytes > 0 ? 100.0 * t.bytes / static_cast<double>(all.bytes) : 0.0, t.bits,
                 all.bits > 0 ? 100.0 * t.bits / all.bits : 0.0, per_byte(t));
  }
}

}  // namespace

void print_cost_summary(std::FILE* out, const CostMap& map) {
  print_streams(out, map);
  print_switches(out, map);
  print_costliest(out, map);
  print_kinds(out, map);
}

}  // namespace quire
