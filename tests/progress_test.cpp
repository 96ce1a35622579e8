// The progress line fits the terminal: neither a line nor its clearing
// reaches the last column, where the terminal would wrap it.
#include "driver/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace quire {
namespace {

// The stretches between carriage returns, as a terminal shows them in turn.
std::vector<std::string> drawn_lines(const std::string& err) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t cr; (cr = err.find('\r', start)) != std::string::npos; start = cr + 1)
    lines.push_back(err.substr(start, cr - start));
  lines.push_back(err.substr(start));
  return lines;
}

TEST(Progress, LineAndClearFitTheTerminal) {
  for (const int columns : {200, 80, 30, 12, 1}) {
    SCOPED_TRACE(columns);
    testing::internal::CaptureStderr();
    {
      Progress progress(true, columns);
      progress.begin("decoding", 61385266, "B");
      progress.draw(30000000);
      progress.draw(30000001);
    }  // cleared at the end
    const std::string err = testing::internal::GetCapturedStderr();
    for (const std::string& line : drawn_lines(err)) EXPECT_LT(line.size(), static_cast<size_t>(columns)) << line;
    if (columns >= 80) {
      EXPECT_NE(err.find("decoding:  48.9%"), std::string::npos) << err;
      EXPECT_NE(err.find(" left"), std::string::npos) << err;
    }
    EXPECT_EQ(err.back(), '\r') << "the line is cleared";
  }
}

}  // namespace
}  // namespace quire
