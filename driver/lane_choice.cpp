/*
 * Settles the thread count a run starts with and words the notes about it: one for a request cut
 * down at the start, one for lanes given up while running. The first goes back to the caller as a
 * string, while LaneNotice registers itself with the model as listener and prints the second when
 * called back.
 */
#include "driver/lane_choice.h"

#include <cstdio>

#include "predictor/bit_predictor.h"
#include "predictor/lane_team.h"

namespace quire {

namespace {
std::string threads(int n) { return std::to_string(n) + (n == 1 ? " thread" : " threads"); }
}  // namespace

int choose_lane_count(int asked, int usable, bool uncapped, std::string& note) {
  note.clear();
  if (asked == 0) return default_lane_count();
  if (uncapped || asked <= usable) return asked;
  // Never below one lane: 8 asked with 0 usable returns 1, and the note says 1 CPU.
  const int lanes = usable < 1 ? 1 : usable;
  note = "--threads " + std::to_string(asked) + " is more than the " + std::to_string(lanes) +
         (lanes == 1 ? " CPU" : " CPUs") + " this process may use; using " + threads(lanes);
  return lanes;
}

std::string lane_fallback_note(const LaneFallback& f) {
  if (f.slowdown <= 0) return threads(f.lanes) + " given up; going on in one thread";
  char ratio[32];
  std::snprintf(ratio, sizeof ratio, "%.1f", f.slowdown);
  return threads(f.lanes) + " took " + ratio +
         " times as long per byte as one (the CPUs are busy or too few); going on in one thread";
}

LaneNotice::LaneNotice(const char* program, Progress& progress, BitPredictor& model,
                       const LaneWatchSettings& settings)
    : program_(program), progress_(progress), model_(model), settings_(settings) {
  model_.watch_lanes(settings_, this);
}

// Watching goes on without this listener, so the model must outlive this object.
LaneNotice::~LaneNotice() { model_.watch_lanes(settings_); }

void LaneNotice::lanes_fell_back(const LaneFallback& fallback) {
  progress_.finish();
  std::fprintf(stderr, "%s: note: %s\n", program_, lane_fallback_note(fallback).c_str());
  std::fflush(stderr);
}

}  // namespace quire
