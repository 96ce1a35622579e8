#pragma once
// Draws a cost map as a self-contained SVG chart: bits per byte by window
// along both streams, with the stream boundary and the model's switches.
#include <string>

#include "tools/costmap/cost_map.h"

namespace quire {

std::string render_cost_svg(const CostMap& map);

}  // namespace quire
