/*
 * Draws the progress line and remembers how much of it is on the terminal. After begin has set the
 * phase and its counters, advance passes on only calls that moved far enough, maybe_draw holds
 * those to one a second, and draw composes the line. The length kept in drawn_ lets the next draw
 * cover a longer line and tells finish whether there is anything to clear.
 */
#include "driver/progress.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/terminal.h"

namespace quire {

namespace {
constexpr const char* kEraseToLineEnd = "\x1b[K";
}

Progress::Progress()
    : enabled_(platform::standard_error_is_terminal()), erases_(enabled_ && platform::standard_error_erases_lines()) {}

void Progress::begin(const std::string& phase, uint64_t total, const char* unit, uint64_t done) {
  finish();
  phase_ = phase;
  unit_ = unit;
  total_ = total;
  last_done_ = first_done_ = done;
  // The clock is read only after about 1/4096 of the total; the added one keeps the step above 0.
  // A total of 1000000 gives 245.
  check_every_ = total / 4096 + 1;
  start_ = last_draw_ = std::chrono::steady_clock::now();
}

void Progress::maybe_draw(uint64_t done) {
  last_done_ = done;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_draw_ < std::chrono::seconds(1)) return;
  last_draw_ = now;
  draw(done);
}

size_t Progress::line_room() const {
  constexpr int kUsualColumns = 80;
  const int columns = columns_ > 0 ? columns_ : platform::standard_error_width();
  return static_cast<size_t>((columns > 0 ? columns : kUsualColumns) - 1);
}

void Progress::draw(uint64_t done) {
  const auto now = std::chrono::steady_clock::now();
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const double rate = elapsed > 0 ? static_cast<double>(done - first_done_) / elapsed : 0.0;
  const double left = rate > 0 && total_ > done ? static_cast<double>(total_ - done) / rate : 0.0;
  const double percent = total_ > 0 ? 100.0 * static_cast<double>(done) / static_cast<double>(total_) : 100.0;
  // Slow phases (the model) run at kilobytes per second; long ones take hours.
  const bool mega = rate >= 1e6;
  // Rounded to the nearest second: 3725.4 left is shown as 1:02:05.
  const long seconds = static_cast<long>(left + 0.5);
  char text[256];
  std::snprintf(text, sizeof text, "%s: %5.1f%%  %.1f %s%s/s  %ld:%02ld:%02ld left", phase_.c_str(), percent,
                mega ? rate / 1e6 : rate / 1e3, mega ? "M" : "k", unit_, seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  std::string line(text);
  line.resize(line_room(), ' ');  // cut to the width, or padded over a longer line drawn before
  // Without the erase, blanks are kept up to the old length: 50 characters after a line of 60 are
  // sent as 60, covering the last ten.
  line.resize(std::min(line.size(), erases_ ? std::strlen(text) : std::max(drawn_, line.find_last_not_of(' ') + 1)));
  std::fprintf(stderr, "\r%s%s", line.c_str(), erases_ ? kEraseToLineEnd : "");
  std::fflush(stderr);
  drawn_ = line.size();
}

void Progress::finish() {
  if (drawn_ == 0) return;
  if (erases_) std::fprintf(stderr, "\r%s", kEraseToLineEnd);
  else std::fprintf(stderr, "\r%*s\r", static_cast<int>(std::min(drawn_, line_room())), "");
  std::fflush(stderr);
  drawn_ = 0;
}

}  // namespace quire
