/*
 * Turns a cost map into one SVG string, plotting bits per byte against the position in the two
 * streams laid end to end. render_cost_svg builds a Chart, which holds the scales and maps data to
 * pixels, and then lets each drawing step append its elements to the same string. SVG paints later
 * elements over earlier ones, so the calls run from the background through the heading, grid and
 * curves to the marks.
 */
#include "tools/costmap/cost_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quire {

namespace {

constexpr double kLeft = 70, kTop = 40, kPlotWidth = 1200, kPlotHeight = 360;
constexpr double kWidth = kLeft + kPlotWidth + 30, kHeight = kTop + kPlotHeight + 60;

// snprintf cuts the result at 511 characters, so text of open length, such as the points of a
// curve, is appended with + instead of being passed as a value.
std::string format(const char* pattern, auto... values) {
  char buf[512];
  std::snprintf(buf, sizeof buf, pattern, values...);
  return buf;
}

// 1, 2 or 5 times a power of ten, so that about `ticks` steps cover `span`.
double tick_step(double span, int ticks) {
  // The lower limit of 1 keeps the step at one byte or more. For a span of 1,000,000 and 8 ticks,
  // raw is 125,000 and magnitude 100,000; once that is too small, so the step becomes 200,000.
  const double raw = std::max(span / ticks, 1.0);
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0})
    if (m * magnitude >= raw) return m * magnitude;
  // Reached when raw lies above 5 magnitudes: 700 gives 1000.
  return 10 * magnitude;
}

std::string byte_label(double v) {
  if (v >= 1e6) return format("%gM", v / 1e6);
  if (v >= 1e3) return format("%gk", v / 1e3);
  return format("%g", v);
}

class Chart {
 public:
  // x_end is raised to 1 so that x() does not divide by zero when both streams are empty. y_end is
  // taken as it comes and must be positive.
  Chart(double x_end, double y_end) : x_end_(std::max(x_end, 1.0)), y_end_(y_end) {}
  double x(double position) const { return kLeft + kPlotWidth * position / x_end_; }
  // SVG's y grows downwards, hence the 1 minus: 0 bits lands on the bottom edge at 400, y_end on
  // the top edge at 40.
  double y(double bits_per_byte) const { return kTop + kPlotHeight * (1 - bits_per_byte / y_end_); }

  void axes(std::string& svg, uint64_t window_bytes) const {
    const double bottom = kTop + kPlotHeight;
    for (double v = 0, step = tick_step(x_end_, 8); v <= x_end_; v += step)
      svg += format("<line class='grid' x1='%.1f' y1='%.1f' x2='%.1f' y2='%.1f'/>"
                    "<text x='%.1f' y='%.1f' text-anchor='middle'>%s</text>\n",
                    x(v), kTop, x(v), bottom, x(v), bottom + 18, byte_label(v).c_str());
    for (double v = 0, step = y_end_ > 10 ? 2 : 1; v <= y_end_; v += step)
      svg += format("<line class='grid' x1='%.1f' y1='%.1f' x2='%.1f' y2='%.1f'/>"
                    "<text x='%.1f' y='%.1f' text-anchor='end'>%g</text>\n",
                    kLeft, y(v), kLeft + kPlotWidth, y(v), kLeft - 6, y(v) + 4, v);
    svg += format("<rect class='frame' x='%.1f' y='%.1f' width='%.1f' height='%.1f'/>\n", kLeft, kTop,
                  kPlotWidth, kPlotHeight);
    svg += format("<text x='%.1f' y='%.1f' text-anchor='middle'>"
                  "position in the decoded streams (bytes)</text>\n",
                  kLeft + kPlotWidth / 2, bottom + 42);
    svg += format("<text transform='translate(18 %.1f) rotate(-90)' text-anchor='middle'>"
                  "bits per byte (windows of %llu bytes)</text>\n",
                  kTop + kPlotHeight / 2, static_cast<unsigned long long>(window_bytes));
  }

  // A vertical line with its label hanging from the top.
  void mark(std::string& svg, double position, const char* css, const std::string& label) const {
    const double at = x(position);
    svg += format("<line class='%s' x1='%.1f' y1='%.1f' x2='%.1f' y2='%.1f'/>", css, at, kTop, at,
                  kTop + kPlotHeight);
    // Turned by -90 degrees and anchored at its end, the label reads upwards and finishes just
    // below the top edge, whatever its length.
    svg += format("<text class='%s' transform='translate(%.1f %.1f) rotate(-90)' text-anchor='end'>%s</text>\n",
                  css, at + 12, kTop + 4, label.c_str());
  }

  // One polyline per stream, one step per window across the bytes it covers,
  // so that a stream of a single window still draws a line.
  void curves(std::string& svg, const std::vector<CostWindow>& windows) const {
    for (int stream = 0; stream < 2; ++stream) {
      std::string points;
      for (const CostWindow& w : windows) {
        if (w.stream != stream) continue;
        // A window must hold at least one byte for this division. Its two points share the height,
        // and the polyline's link to the next window forms the vertical step.
        const double height = y(w.bits / static_cast<double>(w.bytes));
        points += format("%.1f,%.2f %.1f,%.2f ", x(static_cast<double>(w.start)), height,
                         x(static_cast<double>(w.start + w.bytes)), height);
      }
      if (!points.empty()) points.pop_back();
      svg += format("<polyline class='cost s%d' points='", stream) + points + "'/>\n";
    }
  }

 private:
  double x_end_, y_end_;
};

void heading(std::string& svg, const CostMap& map, double total_bytes) {
  const double bits = map.streams[0].bits + map.streams[1].bits;
  svg += format("<text x='%.1f' y='24' font-size='15'>Cost of the coded bytes: %.0f bits for %.0f bytes "
                "(%.4f bits per byte)</text>\n",
                kLeft, bits, total_bytes, total_bytes > 0 ? bits / total_bytes : 0.0);
  const char* const names[2] = {"first stream (dictionary material)", "second stream (word-coded text)"};
  for (int stream = 0; stream < 2; ++stream) {
    // The legend entries start at 790 and 1040.
    const double x = kLeft + kPlotWidth - 480 + 250 * stream;
    svg += format("<line class='s%d' stroke-width='2' x1='%.1f' y1='20' x2='%.1f' y2='20'/>"
                  "<text x='%.1f' y='24'>%s</text>\n",
                  stream, x, x + 20, x + 26, names[stream]);
  }
}

double highest_bits_per_byte(const std::vector<CostWindow>& windows) {
  double most = 0;
  for (const CostWindow& w : windows) most = std::max(most, w.bits / static_cast<double>(w.bytes));
  return most;
}

// A mark's class sits on both its line and its text. The text rules replace the coloured stroke by
// a white outline, painted beneath the fill so that labels stay readable across curves.
constexpr const char* kStyle =
    "<style>.grid{stroke:#ddd} .frame{fill:none;stroke:#444} .cost{fill:none;stroke-width:1.2}"
    " .s0{stroke:#2a7} .s1{stroke:#25c} .stream{stroke:#000;stroke-width:1.5}"
    " .switch{stroke:#c33;stroke-dasharray:5 4} text.switch{fill:#c33} text.stream{fill:#000}"
    " text.switch,text.stream{stroke:#fff;stroke-width:3px;stroke-dasharray:none;paint-order:stroke}"
    "</style>\n";

}  // namespace

std::string render_cost_svg(const CostMap& map) {
  const double total = static_cast<double>(map.stream_length[0] + map.stream_length[1]);
  // Rounding up keeps the costliest window inside the frame, and the scale never ends below 8: a
  // peak of 5.3 gives 8, one of 9.2 gives 10.
  const Chart chart(total, std::max(8.0, std::ceil(highest_bits_per_byte(map.windows))));
  std::string svg = format("<?xml version='1.0' encoding='UTF-8'?>\n"
                           "<svg xmlns='http://www.w3.org/2000/svg' width='%.0f' height='%.0f' "
                           "viewBox='0 0 %.0f %.0f' font-family='sans-serif' font-size='12'>\n",
                           kWidth, kHeight, kWidth, kHeight);
  svg += kStyle;
  // Appended directly because format would take the percent signs for conversions.
  svg += "<rect width='100%' height='100%' fill='#fff'/>\n";
  heading(svg, map, total);
  chart.axes(svg, map.window_bytes);
  chart.curves(svg, map.windows);
  if (map.windows.empty())
    svg += format("<text x='%.1f' y='%.1f' text-anchor='middle'>nothing to draw: both streams are empty</text>\n",
                  kLeft + kPlotWidth / 2, kTop + kPlotHeight / 2);
  if (map.stream_length[1] > 0) chart.mark(svg, static_cast<double>(map.stream_length[0]), "stream", "second stream");
  for (const ModelSwitch& s : map.switches) chart.mark(svg, static_cast<double>(s.position), "switch", s.what);
  svg += "</svg>\n";
  return svg;
}

}  // namespace quire
