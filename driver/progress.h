#pragma once
// A one-line progress display on stderr for long phases: phase, per cent,
// speed and time left, redrawn about once a second. Silent unless stderr is
// a terminal, so logs and pipes stay clean.
#include <chrono>
#include <cstdint>
#include <string>

namespace quire {

class Progress {
 public:
  Progress();  // enabled when stderr is a terminal
  explicit Progress(bool enabled) : enabled_(enabled) {}
  ~Progress() { finish(); }

  // `done` of `total` are done already (a run that goes on): the speed counts from there.
  void begin(const std::string& phase, uint64_t total, const char* unit, uint64_t done = 0);
  void advance(uint64_t done) {
    if (enabled_ && (done - last_done_) >= check_every_) maybe_draw(done);
  }
  void finish();  // clears the line
  bool enabled() const { return enabled_; }

 private:
  void maybe_draw(uint64_t done);

  bool enabled_ = false;
  bool drawn_ = false;
  std::string phase_;
  const char* unit_ = "";
  uint64_t total_ = 0;
  uint64_t last_done_ = 0;
  uint64_t first_done_ = 0;
  uint64_t check_every_ = 1;
  std::chrono::steady_clock::time_point start_, last_draw_;
};

}  // namespace quire
