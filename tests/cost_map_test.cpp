// The cost map: bit costs, windows, byte kinds, the chart and the command.
#include "tools/costmap/cost_map.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/special_files.h"
#include "tests/lab_run.h"
#include "tools/costmap/cost_svg.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

const std::string kVectors = std::string(QUIRE_TEST_DATA) + "/conformance/";

// The probability is the chance of a one bit in 4096ths, so a one costs -log2(p/4096) and a zero
// -log2(1 - p/4096). Moving the lower half up by one keeps probability 0 finite: a one there
// counts as 1/4096 and costs 12 bits. 4095 is not moved, and a zero there costs the same 12.
TEST(BitCost, FollowsTheCodersSplit) {
  struct Case {
    int bit, probability;
    double bits;
  };
  const Case cases[] = {
      {1, 2048, 1.0},  {0, 2048, 1.0},
      {1, 2047, 1.0},  // the coder moves 0..2047 up by one
      {1, 0, 12.0},    {0, 0, -std::log2(4095.0 / 4096)},
      {0, 4095, 12.0}, {1, 4095, -std::log2(4095.0 / 4096)},
      {1, 1024, -std::log2(1025.0 / 4096)},
  };
  for (const Case& c : cases) EXPECT_NEAR(bit_cost(c.bit, c.probability), c.bits, 1e-12) << c.probability;
  // exp2(-cost) turns a cost back into the probability it stands for. For each of the 4096 inputs
  // the two outcomes must share exactly the whole range, which catches a shift applied to one bit
  // value but not to the other.
  for (int p = 0; p < 4096; ++p)
    ASSERT_NEAR(std::exp2(-bit_cost(0, p)) + std::exp2(-bit_cost(1, p)), 1.0, 1e-12) << p;
}

// start counts from the beginning of the first stream even for windows of stream 1; it does not
// restart at the boundary.
struct WindowWant {
  int stream;
  uint64_t start, bytes;
  double bits;
};

TEST(CostWindows, SplitEachStreamIntoWindows) {
  // Costs 1 to 7 make each sum easy to tell apart. With a first length of 3 and windows of 2, the
  // first stream gives 1+2 and a short window of 3, then the second starts afresh at position 3
  // with 4+5 and 6+7. No window spans the boundary, and an empty stream yields none.
  const std::vector<double> costs = {1, 2, 3, 4, 5, 6, 7};
  struct Case {
    uint64_t first_length, window;
    std::vector<WindowWant> want;
  };
  const Case cases[] = {
      {3, 2, {{0, 0, 2, 3}, {0, 2, 1, 3}, {1, 3, 2, 9}, {1, 5, 2, 13}}},
      {3, 10, {{0, 0, 3, 6}, {1, 3, 4, 22}}},
      {7, 3, {{0, 0, 3, 6}, {0, 3, 3, 15}, {0, 6, 1, 7}}},  // no second stream
      {0, 4, {{1, 0, 4, 10}, {1, 4, 3, 18}}},
      {3, 1, {{0, 0, 1, 1}, {0, 1, 1, 2}, {0, 2, 1, 3}, {1, 3, 1, 4}, {1, 4, 1, 5}, {1, 5, 1, 6}, {1, 6, 1, 7}}},
  };
  for (const Case& c : cases) {
    const std::vector<CostWindow> got = cost_windows(costs, c.first_length, c.window);
    // This has to stop the test on a mismatch, because the loop below uses the size of got to
    // index want.
    ASSERT_EQ(got.size(), c.want.size()) << c.first_length << "/" << c.window;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].stream, c.want[i].stream) << i;
      EXPECT_EQ(got[i].start, c.want[i].start) << i;
      EXPECT_EQ(got[i].bytes, c.want[i].bytes) << i;
      EXPECT_DOUBLE_EQ(got[i].bits, c.want[i].bits) << i;
    }
  }
  // The default is the length divided by 1200, rounded up and never below 1. 1200 bytes fit in
  // windows of one byte, 1201 do not, and an empty input still gets a usable width.
  EXPECT_EQ(default_window_bytes(0), 1u);
  EXPECT_EQ(default_window_bytes(1200), 1u);
  EXPECT_EQ(default_window_bytes(1201), 2u);
  EXPECT_EQ(default_window_bytes(5665212), 4722u);  // 1,200 windows of 4,721 fall 12 bytes short
}

TEST(CostSummary, StreamsKindsAndCostliestWindows) {
  const std::vector<double> costs = {1, 2, 3, 4, 5, 6, 7};
  // Kinds are indexed from the start of the second stream, so they pair with the costs 4, 5, 6 and
  // 7. Kind 0 gets 4, kind 1 gets 5+6 = 11, and the unread byte keeps its 7 under its own kind.
  const std::vector<uint8_t> kinds = {0, 1, 1, kUnreadKind};  // of the four second-stream bytes
  const CostMap map = summarize_costs(costs, 3, kinds, 2);
  EXPECT_EQ(map.streams[0].bytes, 3u);
  EXPECT_DOUBLE_EQ(map.streams[0].bits, 6);
  EXPECT_EQ(map.streams[1].bytes, 4u);
  EXPECT_DOUBLE_EQ(map.streams[1].bits, 22);
  EXPECT_DOUBLE_EQ(map.kinds[0].bits, 4);
  EXPECT_EQ(map.kinds[1].bytes, 2u);
  EXPECT_DOUBLE_EQ(map.kinds[1].bits, 11);
  EXPECT_DOUBLE_EQ(map.kinds[kUnreadKind].bits, 7);
  // The windows total 3, 3, 9 and 13 bits. Ranking goes by total bits, not bits per byte, or the
  // one-byte window 1 would come before window 0; equal totals keep the earlier window first.
  // Asking for ten of four returns just the four.
  EXPECT_EQ(costliest_windows(map.windows, 10), (std::vector<size_t>{3, 2, 0, 1}));
  EXPECT_EQ(costliest_windows(map.windows, 2), (std::vector<size_t>{3, 2}));
}

TEST(CostSummary, SecondStreamKindsSkipWhatTheTextStagesDoNotRead) {
  const WordExpander expander;
  // Eleven leading bytes and the last one never reach the expander.
  std::vector<uint8_t> second(11, 'a');
  // Here 203 and 128 are both kind 0, 'x' and 64 are kind 1, and 12 is kind 3. The closing 'z' is
  // the last byte, so it stays unread although it is an ordinary letter.
  second.insert(second.end(), {203, 128, 'x', 12, 64, 'z'});
  const std::vector<uint8_t> want = {0, 0, 1, 3, 1};
  const std::vector<uint8_t> kinds = second_stream_kinds(second, expander);
  ASSERT_EQ(kinds.size(), second.size());
  for (size_t i = 0; i < kinds.size(); ++i) {
    // Indices 11 to 15 are the read ones and map to want[0] to want[4]; the result still has one
    // entry for each byte of the stream, unread ones included.
    const bool read = i >= 11 && i + 1 < kinds.size();
    EXPECT_EQ(kinds[i], read ? want[i - 11] : kUnreadKind) << i;
  }
  // Twelve bytes are just the eleven leading ones and the last, so nothing is left to read.
  EXPECT_EQ(second_stream_kinds(std::vector<uint8_t>(12, 'a'), expander), std::vector<uint8_t>(12, kUnreadKind));
}

TEST(CostSummary, ModelSwitchesInsideTheDecodedBytes) {
  // The end is exclusive: a switch at position 3932161 is left out when the decoded length is
  // 3932161, since the last byte then sits at 3932160.
  const auto positions = [](uint64_t end) {
    std::vector<uint64_t> p;
    for (const ModelSwitch& s : model_switches(end)) p.push_back(s.position);
    return p;
  };
  EXPECT_TRUE(positions(3932161).empty());
  EXPECT_EQ(positions(5665212), (std::vector<uint64_t>{3932161, 4659517}));
  EXPECT_EQ(positions(61385266),
            (std::vector<uint64_t>{3932161, 4659517, 7280957, 15145277, 15728641, 58896836}));
}

// Just enough of XML to tell a well-formed document: nested elements,
// quoted attributes, character references, one root.
bool well_formed_xml(const std::string& s, std::string& why) {
  // Names of the elements still open, innermost last. A closing tag must match the back, and an
  // empty stack means the scan is outside the root.
  std::vector<std::string> open;
  size_t i = 0, roots = 0;
  // Returns false after storing the reason, so that each check can report and leave in one
  // statement.
  const auto fail = [&why](std::string reason) {
    why = std::move(reason);
    return false;
  };
  // Moves the caller's index past the name it returns. An empty result means that no name starts
  // there, and the index stays put.
  const auto name_at = [&](size_t& k) {
    const size_t start = k;
    while (k < s.size() && (std::isalnum(static_cast<unsigned char>(s[k])) || s[k] == '-' || s[k] == ':')) ++k;
    return s.substr(start, k - start);
  };
  while (i < s.size()) {
    if (s[i] == '&') {
      const size_t end = s.find(';', i);
      // The semicolon must come at most 8 characters after the ampersand, so that a bare & is not
      // excused by some semicolon far away. In "&amp;" the distance is 4.
      if (end == std::string::npos || end - i > 8) return fail("bare &");
      i = end + 1;
    } else if (s[i] != '<') {
      if (open.empty() && !std::isspace(static_cast<unsigned char>(s[i]))) return fail("text outside the root");
      ++i;
    } else if (s.compare(i, 2, "<?") == 0) {
      const size_t end = s.find("?>", i);
      if (end == std::string::npos) return fail("open declaration");
      i = end + 2;
    } else if (s.compare(i, 2, "</") == 0) {
      i += 2;
      const std::string name = name_at(i);
      if (open.empty() || open.back() != name || i >= s.size() || s[i] != '>') return fail("bad </" + name);
      open.pop_back();
      ++i;
    } else {
      ++i;
      const std::string name = name_at(i);
      if (name.empty()) return fail("tag without a name");
      for (;;) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        if (i >= s.size()) return fail("cut tag");
        if (s[i] == '>' || s.compare(i, 2, "/>") == 0) break;
        // The order of these tests matters: name_at moves i past the attribute name first, and the
        // later tests then look for the equals sign and the opening quote at the new i.
        if (name_at(i).empty() || i + 1 >= s.size() || s[i] != '=' || (s[i + 1] != '\'' && s[i + 1] != '"'))
          return fail("bad attribute in <" + name);
        // The value ends at the same quote character that opened it, so the other kind may appear
        // inside.
        const size_t end = s.find(s[i + 1], i + 2);
        // With no further '<' in the document, find returns npos, which is larger than any real
        // end, and the value passes.
        if (end == std::string::npos || s.find('<', i + 2) < end) return fail("open attribute");
        i = end + 1;
      }
      // The count rises only for a tag met with nothing open, so nested elements don't count. In
      // "<a/><b/>" the second tag makes it 2.
      if (open.empty() && ++roots > 1) return fail("two roots");
      // A self-closing tag is never pushed, as no closing tag will follow to pop it.
      if (s[i] == '>') open.push_back(name);
      i += s[i] == '>' ? 1 : 2;
    }
  }
  if (!open.empty()) return fail("unclosed <" + open.back());
  return roots == 1 || fail("no root");
}

// The chart tests below rest on this checker, so it is tested first against documents that each
// break one rule.
TEST(WellFormedXml, TellsBrokenDocuments) {
  const std::pair<const char*, bool> cases[] = {
      {"<?xml version='1.0'?>\n<a x='1'><b/>t&amp;</a>\n", true},
      {"<a><b></a></b>", false}, {"<a>", false},        {"<a/><b/>", false},
      {"<a x=1/>", false},       {"<a>&</a>", false},    {"<a x='<'/>", false},
  };
  for (const auto& [doc, ok] : cases) {
    std::string why;
    EXPECT_EQ(well_formed_xml(doc, why), ok) << doc << ": " << why;
  }
}

// Pairs "x,y" in the points of the cost curves.
std::vector<std::pair<double, double>> curve_points(const std::string& svg) {
  std::vector<std::pair<double, double>> points;
  // The search text leaves out the closing quote, so any class that begins with "cost" matches.
  // Points of several curves are joined in document order.
  for (size_t at = svg.find("class='cost"); at != std::string::npos; at = svg.find("class='cost", at + 1)) {
    // 8 is the length of "points='", which puts start on the first digit.
    const size_t start = svg.find("points='", at) + 8;
    std::istringstream in(svg.substr(start, svg.find('\'', start) - start));
    double x, y;
    char comma;
    while (in >> x >> comma >> y) points.emplace_back(x, y);
  }
  return points;
}

TEST(CostSvg, WellFormedWithOneStepPerWindowAndTheMarks) {
  // Window bits per byte: 1.5, 3, 4.5, 6.5; switches at both streams' ends of the axis.
  const std::vector<double> costs = {1, 2, 3, 4, 5, 6, 7};
  CostMap map = summarize_costs(costs, 3, std::vector<uint8_t>(4, kUnreadKind), 2);
  // The switches are set by hand, as the earliest position the model_switches test knows, 3932161,
  // lies far beyond seven bytes.
  map.switches = {{1, "mixer set 1"}, {6, "refiner rate 7"}};
  const std::string svg = render_cost_svg(map);
  std::string why;
  ASSERT_TRUE(well_formed_xml(svg, why)) << why;
  const auto points = curve_points(svg);
  ASSERT_EQ(points.size(), 2 * map.windows.size()) << "a step from each window's start to its end";
  for (size_t i = 0; i < points.size(); i += 2) {
    EXPECT_GT(points[i + 1].first, points[i].first) << "along the window";
    EXPECT_EQ(points[i + 1].second, points[i].second) << "one height for the window";
    // The first window has no predecessor to compare with.
    if (i == 0) continue;
    EXPECT_EQ(points[i].first, points[i - 1].first) << "each window starts where the last ended";
    // In SVG y grows downwards, so a costlier window has the smaller y. The four rates rise from
    // window to window, which lets each step be compared with the one before.
    EXPECT_LT(points[i].second, points[i - 1].second) << "higher cost draws higher";
  }
  for (const char* text : {"second stream", "mixer set 1", "refiner rate 7", "windows of 2 bytes"})
    EXPECT_NE(svg.find(text), std::string::npos) << text;
}

TEST(CostSvg, ManyWindowsAndEmptyStreams) {
  const std::vector<double> costs(10000, 3.0);
  // 10000 bytes give a default window of 9, and so 1112 windows for each of these splits. The
  // lengths cover an empty first stream, one of a single byte, and an empty second stream.
  for (const uint64_t first_length : {0, 1, 10000}) {
    const CostMap map = summarize_costs(costs, first_length, {}, default_window_bytes(costs.size()));
    const std::string svg = render_cost_svg(map);
    std::string why;
    EXPECT_TRUE(well_formed_xml(svg, why)) << why;
    EXPECT_EQ(curve_points(svg).size(), 2 * map.windows.size()) << first_length;
  }
}

// A window wider than its stream, as on `tiny`, still draws a line across the
// stream; streams with no bytes say that there is nothing to draw.
TEST(CostSvg, FewBytesStillDrawOrSayWhyNot) {
  struct Case {
    std::vector<double> costs;
    uint64_t first_length, window;
  };
  const Case cases[] = {{{8.0}, 1, 1}, {{8, 7, 6, 5}, 3, 1000}, {{8, 7, 6, 5}, 0, 1000}};
  for (const Case& c : cases) {
    const std::string svg = render_cost_svg(summarize_costs(c.costs, c.first_length, {}, c.window));
    const auto points = curve_points(svg);
    // Without this the loop below would pass on a chart with no curve at all.
    ASSERT_FALSE(points.empty()) << c.costs.size() << "/" << c.first_length;
    ASSERT_EQ(points.size() % 2, 0u) << "a step is two points";
    for (size_t i = 0; i < points.size(); i += 2)
      EXPECT_GT(points[i + 1].first - points[i].first, 100.0) << "a step too short to see";
  }
  const std::string empty = render_cost_svg(summarize_costs({}, 0, {}, 1));
  std::string why;
  EXPECT_TRUE(well_formed_xml(empty, why)) << why;
  EXPECT_NE(empty.find("nothing to draw: both streams are empty"), std::string::npos);
}

// The command itself, on the tiny archive.
class CostmapCommand : public LabRun {
 protected:
  // Each test works on its own copy, so a command that did overwrite its input would not damage
  // the shared test data.
  void SetUp() override {
    LabRun::SetUp();
    fs::copy_file(kVectors + "tiny/archive", dir_ / "archive");
  }
};

TEST_F(CostmapCommand, WritesTheChartAndPrintsTheSummary) {
  ASSERT_EQ(lab("costmap archive 1 0 map.svg"), 0) << slurp("err.txt");
  std::string why;
  EXPECT_TRUE(well_formed_xml(slurp("map.svg"), why)) << why;
  const std::string out = slurp("out.txt");
  for (const char* text : {"archive bytes", "costliest windows", "word code", "literal", "escape"})
    EXPECT_NE(out.find(text), std::string::npos) << text;
  EXPECT_EQ(lab("--help"), 0);
  EXPECT_NE(slurp("out.txt").find("costmap ARCHIVE LEN1 LEN2 OUT.svg"), std::string::npos);
}

TEST_F(CostmapCommand, RefusesToWriteOverTheArchive) {
  fs::create_hard_link(dir_ / "archive", dir_ / "hard");
  // The same file under another spelling and as a hard link: comparing path strings would catch
  // only the first of the three.
  std::vector<std::string> outputs = {"archive", "./archive", "hard"};
  std::string why;
  const bool linked = platform::make_symlink((dir_ / "archive").string(), (dir_ / "link").string(), why);
  if (linked) outputs.push_back("link");
  const std::string before = slurp("archive");
  for (const std::string& out : outputs) {
    EXPECT_EQ(lab("costmap archive 1 0 " + out), 1) << out;
    EXPECT_NE(slurp("err.txt").find("is the archive 'archive' itself"), std::string::npos) << out;
    EXPECT_EQ(slurp("archive"), before) << out;
  }
  // The skip comes last so that the loop has already checked the paths that could be made; it only
  // reports that the symlink was not among them.
  if (!linked) GTEST_SKIP() << "no symlink planted (" << why << "); the other paths were checked";
}

TEST_F(CostmapCommand, NamesAnOutputItCannotWriteAndAMissingArchive) {
  // A file that cannot be opened or written exits with 1, whereas wrong arguments exit with 2 and
  // print the usage.
  EXPECT_EQ(lab("costmap archive 1 0 no-such-dir/map.svg"), 1);
  EXPECT_NE(slurp("err.txt").find("no-such-dir/map.svg"), std::string::npos);
  EXPECT_EQ(lab("costmap no-such-archive 1 0 map.svg"), 1);
  EXPECT_NE(slurp("err.txt").find("no-such-archive"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "map.svg")) << "nothing written without an archive";
}

TEST_F(CostmapCommand, WrongArgumentsPrintUsage) {
  // In turn: no output name, a length that is no number, a window of zero, an option without its
  // value, and an unknown option.
  for (const char* args : {"archive 1 0", "archive 1 x map.svg", "archive 1 0 map.svg --window 0",
                           "archive 1 0 map.svg --window", "archive 1 0 map.svg --bits 5"}) {
    EXPECT_EQ(lab(std::string("costmap ") + args), 2) << args;
    EXPECT_NE(slurp("err.txt").find("usage: quire-lab costmap"), std::string::npos) << args;
    EXPECT_FALSE(fs::exists(dir_ / "map.svg")) << args;
  }
}

}  // namespace
}  // namespace quire
