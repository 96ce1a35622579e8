#pragma once
// How many lanes a run uses, and what it tells the user about them: an
// explicit --threads above the CPUs the process may use is capped to them
// (more lanes than CPUs only wait for each other), and lanes that give way to
// one lane while running say so once.
#include <string>

#include "driver/progress.h"
#include "predictor/lane_watch.h"

namespace quire {

// asked: the --threads count, 0 for none (the machine's default); usable: the
// CPUs the process may use. `note` is left empty or says why fewer are used.
int choose_lane_count(int asked, int usable, bool uncapped, std::string& note);

std::string lane_fallback_note(const LaneFallback& fallback);

class BitPredictor;

// While it lives, `model`'s lanes are watched with `settings`, and a
// fall-back prints its note, `program: ` first, on stderr: the progress line
// is cleared for it and drawn again at its next turn.
class LaneNotice : public LaneFallbackListener {
 public:
  LaneNotice(const char* program, Progress& progress, BitPredictor& model, const LaneWatchSettings& settings);
  ~LaneNotice() override;
  LaneNotice(const LaneNotice&) = delete;
  LaneNotice& operator=(const LaneNotice&) = delete;

  void lanes_fell_back(const LaneFallback& fallback) override;

 private:
  const char* program_;
  Progress& progress_;
  BitPredictor& model_;
  LaneWatchSettings settings_;
};

}  // namespace quire
