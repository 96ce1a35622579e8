#pragma once
// Whether the lanes pay for their exchange right now. Lanes whose threads
// wait for a core (a busy machine, more lanes than CPUs, a preempted virtual
// CPU) can take many times as long per byte as one lane. The watch times the
// lanes in short windows and, now and then or when a window runs slow, a
// short probe of the same model in one lane; lanes clearly slower than the
// probe twice running are given up for one lane. It reads only times: the
// bits are the same whatever it decides.
#include <cstdint>

namespace quire {

// How a model in lanes treats what they cost.
struct LaneWatchSettings {
  enum class Mode : uint8_t {
    kMeasure,  // lanes that cost more than one lane give way to it (the default)
    kHold,     // lanes whatever they cost: runs that check or time the lanes themselves
    kGiveUp,   // lanes given up after `bytes` bytes in lanes, whatever they cost
    kAlternate,  // lanes and one lane by turns, `bytes` bytes each, as probes go
  };
  Mode mode = Mode::kMeasure;
  uint64_t bytes = 0;  // kGiveUp and kAlternate: at least 1
};

// What a model in lanes does after a check of the watch.
enum class LaneStep : uint8_t { kLanes, kProbe, kFallBack };

// The model's lanes gave way to one lane.
struct LaneFallback {
  int lanes = 0;          // the lanes given up
  double slowdown = 0;    // their time per byte over one lane's; 0 when given up as set
};

// Told once, on the model's thread, when the model goes on in one lane.
class LaneFallbackListener {
 public:
  virtual ~LaneFallbackListener() = default;
  virtual void lanes_fell_back(const LaneFallback& fallback) = 0;
};

class LaneWatch {
 public:
  // The model looks at the watch every this many bytes.
  static constexpr uint32_t kCheckBytes = 64;
  // Lanes this much slower per byte than the probe count against them.
  static constexpr double kSlower = 1.25;
  static constexpr int kStrikes = 2;

  explicit LaneWatch(const LaneWatchSettings& settings = {});

  // Called between two bytes; true when a check is due (at_check next).
  bool byte_done() { return --until_check_ == 0; }
  // The check, at `now_ns` on a steady clock.
  LaneStep at_check(int64_t now_ns);
  // Time the bytes did not take (a checkpoint, the work between the
  // streams) is left out: the window in progress starts again.
  void restart(int64_t now_ns);

  bool probing() const { return phase_ == Phase::kProbe; }
  // The lanes' time per byte over one lane's, at the last probe (0: none yet).
  double slowdown() const { return slowdown_; }

 private:
  enum class Phase : uint8_t { kLanes, kProbe, kDone };
  LaneStep end_lanes_window(int64_t now_ns, double ns_per_byte);
  LaneStep end_probe(int64_t now_ns, double ns_per_byte);
  void start_window(int64_t now_ns);

  LaneWatchSettings settings_;
  Phase phase_ = Phase::kLanes;
  uint64_t until_check_;
  int64_t window_start_ = -1;  // -1: the first check starts the first window
  uint32_t window_bytes_ = 0;
  bool warming_ = false;  // the first window: threads and caches still waking
  double lanes_rate_ = 0, one_lane_rate_ = 0;  // nanoseconds per byte
  double slowdown_ = 0;
  int strikes_ = 0;
  int64_t probe_gap_, next_probe_ = 0;
};

}  // namespace quire
