#pragma once
// A one-line progress display on stderr for long phases: phase, per cent,
// speed and time left, redrawn about once a second. Silent unless stderr is
// a terminal, so logs and pipes stay clean. The line stays short of the
// terminal's last column, so it never wraps, and each drawing erases the rest
// of the line, so text left of a wider line (a resize) never shows; a console
// without the erase gets blanks over the line drawn before instead.
#include <chrono>
#include <cstdint>
#include <string>

namespace quire {

class Progress {
 public:
  Progress();  // enabled when stderr is a terminal
  // `columns` > 0: a terminal of that width; otherwise the terminal's own.
  explicit Progress(bool enabled, int columns = 0, bool erases_lines = false)
      : enabled_(enabled), erases_(erases_lines), columns_(columns) {}
  ~Progress() { finish(); }

  // `done` of `total` are done already (a run that goes on): the speed counts from there.
  void begin(const std::string& phase, uint64_t total, const char* unit, uint64_t done = 0);
  void advance(uint64_t done) {
    if (enabled_ && (done - last_done_) >= check_every_) maybe_draw(done);
  }
  void finish();  // clears the line
  bool enabled() const { return enabled_; }
  // Draws the line for `done` at once; advance() draws at most once a second.
  void draw(uint64_t done);

 private:
  void maybe_draw(uint64_t done);
  size_t line_room() const;  // the characters a line may have

  bool enabled_ = false;
  bool erases_ = false;  // the terminal takes the escape that erases to the line's end
  int columns_ = 0;
  size_t drawn_ = 0;  // the length of the line on the terminal
  std::string phase_;
  const char* unit_ = "";
  uint64_t total_ = 0;
  uint64_t last_done_ = 0;
  uint64_t first_done_ = 0;
  uint64_t check_every_ = 1;
  std::chrono::steady_clock::time_point start_, last_draw_;
};

}  // namespace quire
