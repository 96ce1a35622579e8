#pragma once
// Where the archive's bits go: the cost of every coded byte, gathered while
// the streams decode, and its summary by windows, streams and byte kinds.
// The picture of it is drawn by render_cost_svg (tools/costmap/cost_svg.h).
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "predictor/bit_predictor.h"
#include "text/word_expander.h"

namespace quire {

// -log2 of the share of the coder's interval that a bit takes, by bit and
// 12-bit probability of a 1, the coder's own adjustment of it included.
struct BitCostTable {
  std::array<std::array<double, 4096>, 2> cost;
};
const BitCostTable& bit_cost_table();
inline double bit_cost(int bit, int probability) { return bit_cost_table().cost[bit][probability]; }

// Wraps the model for decode_streams and adds each bit's cost to its byte.
// The byte array is allocated up front; the per-bit step only adds.
class CostRecorder {
 public:
  CostRecorder(BitPredictor& model, uint64_t byte_count)
      : model_(model), table_(bit_cost_table()), costs_(byte_count, 0.0) {}

  int probability() const { return model_.probability(); }
  void start_stream() { model_.start_stream(); }
  void reset_mixer_weights() { model_.reset_mixer_weights(); }
  void update(int bit) {
    byte_cost_ += table_.cost[bit][model_.probability()];
    if (++bits_ == 8) {
      if (bytes_ < costs_.size()) costs_[bytes_++] = byte_cost_;
      byte_cost_ = 0.0;
      bits_ = 0;
    }
    model_.update(bit);
  }

  std::span<const double> byte_costs() const { return {costs_.data(), bytes_}; }

 private:
  BitPredictor& model_;
  const BitCostTable& table_;
  std::vector<double> costs_;
  size_t bytes_ = 0;
  int bits_ = 0;
  double byte_cost_ = 0.0;
};

// Consecutive bytes of one stream; start counts from the first stream's start.
struct CostWindow {
  int stream = 0;
  uint64_t start = 0;
  uint64_t bytes = 0;
  double bits = 0.0;
};

struct BitTotal {
  uint64_t bytes = 0;
  double bits = 0.0;
};

// A position of the run from which the model works with other parameters.
struct ModelSwitch {
  uint64_t position = 0;  // first byte that sees the new parameters
  std::string what;
};

// Kinds of second-stream bytes: the expander's kinds, then the bytes it never reads.
inline constexpr int kByteKinds = 5;
inline constexpr int kUnreadKind = 4;
inline constexpr const char* kByteKindNames[kByteKinds] = {"word code", "literal", "control",
                                                           "escape", "not read"};

struct CostMap {
  uint64_t stream_length[2] = {0, 0};
  uint64_t window_bytes = 0;
  std::vector<CostWindow> windows;  // first stream's, then second stream's
  BitTotal streams[2];
  uint64_t archive_bytes[2] = {0, 0};  // what each stream took of the archive
  uint64_t archive_size = 0;
  std::array<BitTotal, kByteKinds> kinds{};
  std::vector<ModelSwitch> switches;  // inside the decoded bytes
};

// About this many windows unless the caller picks their size.
inline constexpr uint64_t kDefaultWindowCount = 1200;
uint64_t default_window_bytes(uint64_t total_bytes);

// Windows of window_bytes along each stream; the last of a stream may be shorter.
std::vector<CostWindow> cost_windows(std::span<const double> costs, uint64_t first_length,
                                     uint64_t window_bytes);

// Kind of each second-stream byte, as the text stages of the run read it.
std::vector<uint8_t> second_stream_kinds(std::span<const uint8_t> second, const WordExpander& expander);

// The fixed positions below `end` at which the model's parameters change.
std::vector<ModelSwitch> model_switches(uint64_t end);

// Everything but the archive's sizes, which only the decoder knows.
CostMap summarize_costs(std::span<const double> costs, uint64_t first_length,
                        std::span<const uint8_t> second_kinds, uint64_t window_bytes);

// Indices of the n costliest windows, costliest first.
std::vector<size_t> costliest_windows(const std::vector<CostWindow>& windows, size_t n);

void print_cost_summary(std::FILE* out, const CostMap& map);

}  // namespace quire
