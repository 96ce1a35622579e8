// The heat map's page: its articles packed as the page's script reads them,
// and the page around them.
#include "tools/heatmap/heat_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/helpers/synthetic_heat_map.h"
#include "tools/heatmap/run_coder.h"

namespace quire {
namespace {

// A packed article read back as the page's script reads it.
struct Unpacked {
  uint64_t flags = 0, header = 0, text = 0;
  std::string bytes;
  std::vector<std::pair<uint64_t, uint64_t>> kinds;
  struct Run {
    uint64_t length, form, coded, carried, steps, other_steps;
  };
  std::vector<Run> runs;
};

Unpacked unpack(const PackedArticle& packed) {
  const std::vector<uint8_t>& b = packed.bytes;
  size_t p = 0;
  const auto v = [&]() {
    uint64_t x = 0;
    for (int shift = 0;; shift += 7) {
      const uint8_t c = b.at(p++);
      x |= uint64_t{c & 0x7Fu} << shift;
      if (!(c & 0x80)) return x;
    }
  };
  Unpacked u;
  u.flags = v();
  u.header = v();
  u.text = v();
  std::vector<Unpacked::Run> runs(v());
  u.bytes.assign(b.begin() + static_cast<std::ptrdiff_t>(p), b.begin() + static_cast<std::ptrdiff_t>(p + u.header + u.text));
  p += u.header + u.text;
  for (size_t k = 0; k < kContentKinds; ++k) {
    const uint64_t bytes = v();
    u.kinds.emplace_back(bytes, v());
  }
  const PackedRuns coded = decode_runs(packed.runs, runs.size(), u.flags & 1);
  for (size_t r = 0; r < runs.size(); ++r)
    runs[r] = {coded.length[r], coded.form[r], coded.coded[r], coded.carried[r], coded.steps[r],
               u.flags & 1 ? coded.other_steps[r] : 0};
  EXPECT_EQ(p, b.size()) << "nothing after the kinds";
  u.runs = std::move(runs);
  return u;
}

std::string two_decimals(uint64_t steps) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(steps) / kBitSteps);
  return buf;
}

TEST(HeatPagePacking, RunsCarryEachSymbolsExactBitsAndAddUpToTheTable) {
  const SyntheticHeatMap sample = make_synthetic_heat_map(12, 3000, true);
  const HeatMap& map = sample.map;
  for (size_t i = 0; i < map.articles.size(); ++i) {
    const HeatArticle& a = map.articles[i];
    const PackedArticle packed = pack_article(map, sample.document, sample.costs, i);
    const Unpacked u = unpack(packed);
    ASSERT_EQ(u.header, a.header_bytes) << i;
    ASSERT_EQ(u.text, a.bytes) << i;
    EXPECT_EQ(u.bytes, sample.document.substr(a.header_start, a.header_bytes + a.bytes)) << i;
    uint64_t at = 0, header_steps = 0, text_steps = 0, other_text = 0, kind_bytes = 0;
    for (const auto& r : u.runs) {
      EXPECT_TRUE(at >= u.header || at + r.length <= u.header) << "a run crosses into the text, article " << i;
      (at < u.header ? header_steps : text_steps) += r.steps;
      if (at >= u.header) other_text += r.other_steps;
      at += r.length;
    }
    EXPECT_EQ(at, u.header + u.text) << i;
    for (const auto& [bytes, steps] : u.kinds) kind_bytes += bytes;
    EXPECT_EQ(kind_bytes, u.header + u.text) << i;
    // The table's figures are these sums, within half a step of the true bits.
    EXPECT_EQ(text_steps, packed.text_steps) << i;
    EXPECT_EQ(header_steps, packed.header_steps) << i;
    EXPECT_EQ(other_text, packed.other_text_steps) << i;
    EXPECT_NEAR(static_cast<double>(text_steps) / kBitSteps, a.bits, 0.5 / kBitSteps + 1e-9 * a.bits) << i;
    EXPECT_NEAR(static_cast<double>(header_steps) / kBitSteps, a.header_bits, 0.5 / kBitSteps + 1e-9) << i;
    if (i == 1) {
      EXPECT_NEAR(2.0 * static_cast<double>(other_text), static_cast<double>(text_steps), 2.0) << "halved";
    }
  }

  // Article 0 opens with the cases its hover must show to the hundredth.
  const Unpacked u = unpack(pack_article(map, sample.document, sample.costs, 0));
  const auto run_at = [&](const std::string& text, size_t& index) {
    const size_t pos = u.bytes.find(text);
    uint64_t at = 0;
    for (index = 0; at + u.runs[index].length <= pos; ++index) at += u.runs[index].length;
    EXPECT_EQ(at, pos) << text;
    return u.runs[index];
  };
  size_t index = 0;
  const auto word = run_at("remarkable", index);
  EXPECT_EQ(word.length, 10u);
  EXPECT_EQ(word.form, 0u);
  EXPECT_EQ(word.coded, 2u);
  EXPECT_EQ(two_decimals(word.steps), "0.50");
  const auto name = run_at("Name", index);
  EXPECT_EQ(name.length, 4u) << "the bold quotes are runs of their own";
  EXPECT_EQ(two_decimals(name.steps), "19.54");
  EXPECT_EQ(name.carried, 1u);
  run_at("\xE2\x82\xAC", index);
  uint64_t euro = 0;
  for (size_t k = index; k < index + 3; ++k) {
    EXPECT_EQ(u.runs[k].form, 1u);
    euro += u.runs[k].steps;
  }
  EXPECT_EQ(two_decimals(euro), "40.00") << "a wide character's bits are not clamped";
}

TEST(HeatPage, SelfContainedWithEveryArticlesTextAndItsFigures) {
  const SyntheticHeatMap sample = make_synthetic_heat_map(40, 800, false);
  const HeatPage page = render_heat_page(sample.map, sample.document, sample.costs);
  EXPECT_EQ(page.texts, 40u);
  const std::string& html = page.html;
  char figures[256];
  std::snprintf(figures, sizeof figures, "{\"document_bytes\":%zu,\"document_bits\":%.3f,\"dictionary_bits\":98765.250,",
                sample.document.size(), sample.map.document_bits);
  EXPECT_NE(html.find(figures), std::string::npos) << figures;
  const HeatArticle& last = sample.map.articles.back();
  EXPECT_NE(html.find("{\"title\":\"Article 39\",\"start\":" + std::to_string(last.start) +
                      ",\"bytes\":" + std::to_string(last.bytes) + ",\"bits\":"),
            std::string::npos);
  for (const char* part : {"<meta name=\"viewport\"", "<noscript>", "id=\"heatmap-data\"", "\"content_kinds\":",
                           "\"costliest\":", "\"raw_costliest\":", "\"unplaced_bits\":1234.500",
                           "\"title\":\"\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\""})
    EXPECT_NE(html.find(part), std::string::npos) << part;
  EXPECT_EQ(html.find("<script>alert"), std::string::npos);
  for (const char* outside : {"src=", "url(", "@import", "href=\"http", "fetch(", "XMLHttpRequest"})
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  // One line an article, two fields of base64, in their order, after everything the reader sees first.
  const size_t texts = html.find("id=\"heatmap-texts\">\n");
  ASSERT_NE(texts, std::string::npos);
  EXPECT_GT(texts, html.find("id=\"heatmap-data\""));
  const size_t end = html.find("</script>", texts);
  const std::string block = html.substr(texts, end - texts);
  EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), 41);
  EXPECT_EQ(block.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= \n",
                                    block.find('\n')),
            std::string::npos);
}

}  // namespace
}  // namespace quire
