// The progress line fits the terminal: neither a line nor its clearing
// reaches the last column, where the terminal would wrap it; where the
// terminal erases lines, each drawing erases what is right of it.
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

// A terminal resized narrow and back keeps text right of the line unless
// every drawing erases it; the last erase leaves the cursor on a clean line.
TEST(Progress, EveryDrawingErasesToTheLineEnd) {
  const std::string erase = "\x1b[K";
  for (const int columns : {80, 30, 1}) {
    SCOPED_TRACE(columns);
    testing::internal::CaptureStderr();
    {
      Progress progress(true, columns, true);
      progress.begin("decoding", 61385266, "B");
      progress.draw(30000000);
      progress.begin("encoding", 100, "B");  // a new phase: cleared, then drawn afresh
      progress.draw(1);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_GE(err.size(), erase.size() + 1);
    EXPECT_EQ(err.substr(err.size() - erase.size() - 1), "\r" + erase) << "the last clear";
    const std::vector<std::string> lines = drawn_lines(err);
    ASSERT_EQ(lines.front(), "");
    for (size_t i = 1; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      ASSERT_GE(line.size(), erase.size()) << line;
      EXPECT_EQ(line.substr(line.size() - erase.size()), erase) << line;
      EXPECT_LT(line.size() - erase.size(), static_cast<size_t>(columns)) << line;
    }
    if (columns == 80) {
      EXPECT_NE(err.find("\rencoding:   1.0%"), std::string::npos) << err;
    }
  }
}

}  // namespace
}  // namespace quire
