#include "predictor/lane_watch.h"

#include <algorithm>
#include <limits>

namespace quire {

namespace {

// A window of lanes, and a probe, last this many bytes or this long,
// whichever ends first: a few tens of milliseconds when lanes run well,
// and no longer than that when they crawl.
constexpr uint32_t kWindowBytes = 4096;
constexpr uint32_t kProbeBytes = 2048;
constexpr int64_t kWindowNs = 40'000'000;
// Probes come this soon after the last, the gap doubling while the lanes
// pay, up to the longest: a probe in one lane costs at most a few per cent
// of the time of lanes that pay.
constexpr int64_t kFirstProbeGapNs = 100'000'000;
constexpr int64_t kLongestProbeGapNs = 3'000'000'000;

uint64_t first_check(const LaneWatchSettings& s) {
  switch (s.mode) {
    case LaneWatchSettings::Mode::kHold: return std::numeric_limits<uint64_t>::max();
    case LaneWatchSettings::Mode::kGiveUp:
    case LaneWatchSettings::Mode::kAlternate: return std::max<uint64_t>(s.bytes, 1);
    case LaneWatchSettings::Mode::kMeasure: break;
  }
  return LaneWatch::kCheckBytes;
}

}  // namespace

LaneWatch::LaneWatch(const LaneWatchSettings& settings)
    : settings_(settings),
      until_check_(first_check(settings)),
      probe_gap_(kFirstProbeGapNs) {}

void LaneWatch::start_window(int64_t now_ns) {
  window_start_ = now_ns;
  window_bytes_ = 0;
}

void LaneWatch::restart(int64_t now_ns) {
  if (window_start_ >= 0) start_window(now_ns);
}

LaneStep LaneWatch::at_check(int64_t now_ns) {
  if (settings_.mode == LaneWatchSettings::Mode::kGiveUp) {
    phase_ = Phase::kDone;
    return LaneStep::kFallBack;
  }
  if (settings_.mode == LaneWatchSettings::Mode::kAlternate) {
    until_check_ = first_check(settings_);
    phase_ = phase_ == Phase::kLanes ? Phase::kProbe : Phase::kLanes;
    return probing() ? LaneStep::kProbe : LaneStep::kLanes;
  }
  until_check_ = kCheckBytes;
  if (window_start_ < 0) {
    start_window(now_ns);
    warming_ = true;
    return LaneStep::kLanes;
  }
  window_bytes_ += kCheckBytes;
  const int64_t elapsed = now_ns - window_start_;
  const bool probe = phase_ == Phase::kProbe;
  if (window_bytes_ < (probe ? kProbeBytes : kWindowBytes) && elapsed < kWindowNs)
    return probe ? LaneStep::kProbe : LaneStep::kLanes;
  const double rate = static_cast<double>(elapsed) / window_bytes_;
  start_window(now_ns);
  if (warming_) {
    warming_ = false;
    return LaneStep::kLanes;
  }
  return probe ? end_probe(now_ns, rate) : end_lanes_window(now_ns, rate);
}

// A slow window is checked against a fresh probe at once, so that a
// change of the machine's load shows within a few windows.
LaneStep LaneWatch::end_lanes_window(int64_t now_ns, double ns_per_byte) {
  lanes_rate_ = ns_per_byte;
  const bool slow = one_lane_rate_ > 0 && lanes_rate_ > kSlower * one_lane_rate_;
  if (!slow && one_lane_rate_ > 0 && now_ns < next_probe_) return LaneStep::kLanes;
  phase_ = Phase::kProbe;
  return LaneStep::kProbe;
}

LaneStep LaneWatch::end_probe(int64_t now_ns, double ns_per_byte) {
  one_lane_rate_ = std::max(ns_per_byte, 1e-3);
  slowdown_ = lanes_rate_ / one_lane_rate_;
  if (slowdown_ > kSlower) {
    if (++strikes_ >= kStrikes) {
      phase_ = Phase::kDone;
      return LaneStep::kFallBack;
    }
    probe_gap_ = kFirstProbeGapNs;
  } else {
    strikes_ = 0;
    probe_gap_ = std::min(probe_gap_ * 2, kLongestProbeGapNs);
  }
  next_probe_ = now_ns + probe_gap_;
  phase_ = Phase::kLanes;
  return LaneStep::kLanes;
}

}  // namespace quire
