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
  // Filled in the order in which `unpack` meets the fields. `bytes` holds the header and then the
  // text, `header` and `text` being their lengths, so a run at offset `at` lies in the header when
  // `at < header`.
  uint64_t flags = 0, header = 0, text = 0;
  std::string bytes;
  std::vector<std::pair<uint64_t, uint64_t>> kinds;
  struct Run {
    uint64_t length, form, coded, carried, steps, other_steps;
  };
  std::vector<Run> runs;
};

// Walks `packed.bytes` once with the cursor `p`, so the reads must stay in the order in which the
// fields were packed. The runs are the exception: the bytes give only their count, and the runs
// themselves come out of `packed.runs`.
Unpacked unpack(const PackedArticle& packed) {
  const std::vector<uint8_t>& b = packed.bytes;
  size_t p = 0;
  // Reads a number of seven bits a byte, lowest bits first, a set top bit meaning that more
  // follow: AC 02 gives 0x2C + (2 << 7) = 300. `at` throws if the article ends in the middle of a
  // number.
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
    // Read into a variable first because the order in which a call's arguments are evaluated is
    // not fixed: two `v()` calls in one argument list could swap bytes and steps.
    const uint64_t bytes = v();
    u.kinds.emplace_back(bytes, v());
  }
  // Bit 0 of the flags says whether the runs carry a second file's steps. The decoder has to be
  // told, and without the bit `other_steps` is left at 0.
  const PackedRuns coded = decode_runs(packed.runs, runs.size(), u.flags & 1);
  for (size_t r = 0; r < runs.size(); ++r)
    runs[r] = {coded.length[r], coded.form[r], coded.coded[r], coded.carried[r], coded.steps[r],
               u.flags & 1 ? coded.other_steps[r] : 0};
  EXPECT_EQ(p, b.size()) << "nothing after the kinds";
  u.runs = std::move(runs);
  return u;
}

// Steps are whole fractions of a bit, `kBitSteps` to the bit, so they add up exactly and are
// rounded only here, for display.
std::string two_decimals(uint64_t steps) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(steps) / kBitSteps);
  return buf;
}

TEST(HeatPagePacking, RunsCarryEachSymbolsExactBitsAndAddUpToTheTable) {
  // `true` asks for the second file's costs, which the `other_text` checks below need.
  const SyntheticHeatMap sample = make_synthetic_heat_map(12, 3000, true);
  const HeatMap& map = sample.map;
  for (size_t i = 0; i < map.articles.size(); ++i) {
    const HeatArticle& a = map.articles[i];
    const PackedArticle packed = pack_article(map, sample.document, sample.costs, i);
    const Unpacked u = unpack(packed);
    ASSERT_EQ(u.header, a.header_bytes) << i;
    ASSERT_EQ(u.text, a.bytes) << i;
    EXPECT_EQ(u.bytes, sample.document.substr(a.header_start, a.header_bytes + a.bytes)) << i;
    // `at` is the offset of the current run in header plus text. Each run is counted wholly on one
    // side of the header's end, which is why no run may straddle it.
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
    // The allowance is half a step for the whole text, not for each run, so rounding errors must
    // not pile up over the runs. The relative term covers floating-point summing.
    EXPECT_NEAR(static_cast<double>(text_steps) / kBitSteps, a.bits, 0.5 / kBitSteps + 1e-9 * a.bits) << i;
    EXPECT_NEAR(static_cast<double>(header_steps) / kBitSteps, a.header_bits, 0.5 / kBitSteps + 1e-9) << i;
    // The sample halves article 1's costs in the second file. With each total up to half a step
    // out, doubling one leaves a gap of at most 1.5 steps, within the 2 allowed.
    if (i == 1) {
      EXPECT_NEAR(2.0 * static_cast<double>(other_text), static_cast<double>(text_steps), 2.0) << "halved";
    }
  }

  // Article 0 opens with the cases its hover must show to the hundredth.
  const Unpacked u = unpack(pack_article(map, sample.document, sample.costs, 0));
  // Finds the run that starts exactly where `text` first occurs, adding up run lengths until the
  // next run would pass that place. `index` is handed back so that the caller can go on to the
  // runs after it.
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
  // The sign's three bytes are three literals of 40/3 bits. Their steps are added before rounding:
  // three figures already cut to 13.33 would give 39.99.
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
  // Matches the opening of the page's data as one string, so the order of the keys and the three
  // decimals count too.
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
  // Each of these would make the page load or link to something outside itself.
  for (const char* outside : {"src=", "url(", "@import", "href=\"http", "fetch(", "XMLHttpRequest"})
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  // One line an article, two fields of packed text, in their order, after everything the reader sees
  // first, and the preset dictionary before them; the rest of the page in ASCII, which reads the same
  // as windows-1252.
  const size_t texts = html.find("id=\"heatmap-texts\">\n");
  ASSERT_NE(texts, std::string::npos);
  EXPECT_GT(texts, html.find("id=\"heatmap-data\""));
  EXPECT_NE(html.find("<meta charset=\"windows-1252\">"), std::string::npos);
  // The first closing tag after the texts is the block's own, since the packed alphabet has no
  // "<".
  const size_t end = html.find("</script>", texts);
  const std::string block = html.substr(texts, end - texts);
  // One line break follows the opening tag and one ends each of the 40 articles.
  EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), 41);
  // The search starts at the first line break, past the rest of the opening tag, whose characters
  // need not belong to the alphabet.
  EXPECT_EQ(block.find_first_not_of(std::string(packed_text_alphabet()) + " \n", block.find('\n')), std::string::npos);
  const size_t dict = html.find("id=\"heatmap-dictionary\">");
  ASSERT_LT(dict, texts);
  const size_t dict_end = html.find("</script>", dict);
  EXPECT_EQ(html.substr(dict, dict_end - dict).find_first_not_of(packed_text_alphabet(), html.find('>', dict) + 1 - dict),
            std::string::npos);
  // Everything but the two packed blocks, which alone may hold bytes of 0x80 and above.
  const std::string around = html.substr(0, dict) + html.substr(dict_end, texts - dict_end) + html.substr(end);
  EXPECT_TRUE(std::all_of(around.begin(), around.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; }));
}

// Packed text read back as the page's script reads it: 15 bits in two letters, the last few in one.
std::vector<uint8_t> unpack_text(const std::string& s) {
  const std::string_view alphabet = packed_text_alphabet();
  const auto letter = [&](size_t i) { return static_cast<uint32_t>(alphabet.find(s.at(i))); };
  // Whole bytes only; the bits left over are padding. Three letters hold 15 + 7 = 22 bits, so two
  // bytes and 6 bits of padding. Padding stays under 8 bits, so the length needs no field of its
  // own.
  std::vector<uint8_t> out((15 * (s.size() / 2) + 7 * (s.size() % 2)) / 8);
  uint64_t acc = 0;
  int held = 0;
  size_t o = 0;
  for (size_t i = 0; i < s.size(); i += 2) {
    const bool odd = i + 1 == s.size();
    // Bits already written out drift up through `acc` and are cut off by the cast below. At most 7
    // bits wait from the round before, so `held` peaks at 22.
    acc = acc << (odd ? 7 : 15) | (odd ? letter(i) : letter(i) * 182 + letter(i + 1));
    for (held += odd ? 7 : 15; held >= 8 && o < out.size(); held -= 8) out[o++] = static_cast<uint8_t>(acc >> (held - 8));
  }
  return out;
}

TEST(HeatPagePacking, PackedTextHoldsFifteenBitsInTwoLettersAndEveryLengthComesBack) {
  const std::string_view alphabet = packed_text_alphabet();
  // 182 letters are enough for 15 bits in a pair: 182 * 182 = 33124, and 2^15 is 32768.
  ASSERT_EQ(alphabet.size(), 182u);
  EXPECT_EQ(alphabet.find('<'), std::string_view::npos);
  EXPECT_EQ(alphabet.substr(0, 3), "!\"#");
  // 93 letters come before the stretch that begins at 0xA0, so the last is 160 + 88 = 248, or
  // 0xF8.
  EXPECT_EQ(static_cast<uint8_t>(alphabet.back()), 0xA0 + 182 - 93 - 1);
  // All ones and all zeros reach the ends of the alphabet's first letter.
  std::string text;
  append_packed_text(text, std::vector<uint8_t>{0xFF, 0xFE});  // 15 ones, then a 0 alone
  // 32767 = 180 * 182 + 7, so the pair is letters 180 and 7; the lone 0 bit, padded, is letter 0.
  EXPECT_EQ(text, (std::string{alphabet[32767 / 182], alphabet[32767 % 182], alphabet[0]}));
  uint32_t seed = 7;
  // Lengths 0 to 40 take in every remainder of 8n by 15, and the empty text. The fixed seed gives
  // the same bytes on each run.
  for (size_t n = 0; n <= 40; ++n) {
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    std::string packed;
    append_packed_text(packed, bytes);
    // A remainder of 1 to 7 bits takes one letter, 8 to 14 take two. Two bytes are 16 bits: one
    // pair and one letter, 3 in all.
    EXPECT_EQ(packed.size(), 2 * (8 * n / 15) + ((8 * n) % 15 == 0 ? 0 : (8 * n) % 15 <= 7 ? 1 : 2)) << n;
    EXPECT_EQ(unpack_text(packed), bytes) << n;
  }
}

}  // namespace
}  // namespace quire
