// The heat map: costs carried through the text stages into the document,
// the articles, the page and the command.
#include "tools/heatmap/heat_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "driver/stream_codec.h"
#include "tests/lab_run.h"
#include "tests/status_assertions.h"
#include "text/article_restorer.h"
#include "text/text_costs.h"
#include "text/text_stages.h"
#include "text/word_expander.h"
#include "tools/demo/demo_case.h"
#include "tools/heatmap/costs_file.h"
#include "tools/heatmap/heat_page.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// The 0.0 start value makes the sum run in double. Started from 0.0f, it would round to float at
// each step, too coarse for the 1e-6 and 1e-9 relative tolerances checked below.
double total(std::span<const float> costs) { return std::accumulate(costs.begin(), costs.end(), 0.0); }

// Words 1 to 8; a code byte 128 + k names word 6 + k.
const std::string kDictionary =
    std::string(31, '#') + "alpha\nbeta\ngamma\ndelta\nepsilon\nhello\nworld\neverything\n";

// Takes the carrier's symbols as the heat map does.
struct SymbolLog : CarriedSymbols {
  // Entries stay in the order the carrier reports them, since the symbol numbers that
  // take_document gives for each byte are used below as indexes into this list.
  void symbol(double bits, uint32_t coded_bytes, InputKind kind, uint32_t carried) override {
    symbols.push_back({bits, coded_bytes, kind, carried});
  }
  struct Entry {
    double bits;
    uint32_t coded_bytes;
    InputKind kind;
    uint32_t carried;
  };
  std::vector<Entry> symbols;
};

// The expanded text is the document here: one span copied whole.
TEST(TextCostCarrier, EachDocumentByteCarriesTheBitsOfTheSymbolThatWroteIt) {
  using K = InputKind;
  // One run of the expander. costs holds one value per byte of second, unread ends included;
  // symbols is what the log must receive, in order; of_byte gives, for each byte of text, the
  // index in symbols of the symbol that wrote it.
  struct Case {
    const char* what;
    std::vector<uint8_t> second;
    std::vector<float> costs;
    size_t lead, trail;  // bytes the expander does not read, at each end
    std::string text;
    std::vector<SymbolLog::Entry> symbols;
    std::vector<uint32_t> of_byte;
  };
  // The costs of the first case are distinct powers of two, so a symbol's bits show exactly which
  // coded bytes fed it: 7 is 1 + 2 + 4, both unread bytes and the "a"; 96 is 32 + 64, the capital
  // control and its word. The unread bytes leave carried at 0, while a control folded into the
  // next symbol makes it 1. An escape is no such control: it counts as one symbol of two coded
  // bytes.
  const Case cases[] = {
      {"every form; unread bytes, controls and a dropped space hand their bits on",
       {'L', 'L',   // not read: onto the first symbol that writes
        'a', ' ',   // literals, the space held back until the word
        128,        // "hello": its bits spread over its letters
        64, 129,    // capital, then "world": the control's bits go with the word
        12, 129,    // escape: byte 129 stands for itself
        6, ' ', 'z',  // a dropped space: its bits and the control's go with "z"
        'T'},       // not read: onto the last symbol
       {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096},
       2,
       1,
       "a helloWorld\x81z",
       {{7, 1, K::kLiteral, 0},
        {8, 1, K::kLiteral, 0},
        {16, 1, K::kWordCode, 0},
        {96, 1, K::kWordCode, 1},
        {384, 2, K::kEscape, 0},
        {512 + 1024 + 2048 + 4096, 1, K::kLiteral, 1}},
       {0, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 5}},
      {"a 10-letter word code of half a bit is one symbol of half a bit",
       {130},
       {0.5f},
       0,
       0,
       "everything",
       {{0.5, 1, K::kWordCode, 0}},
       std::vector<uint32_t>(10, 0)},
      {"a 3-byte character of 40 bits keeps them all, 33 on one byte",
       {12, 0xE2, 12, 0x82, 12, 0xAC},
       {30, 3, 2, 2, 3, 0},
       0,
       0,
       "\xE2\x82\xAC",
       {{33, 2, K::kEscape, 0}, {4, 2, K::kEscape, 0}, {3, 2, K::kEscape, 0}},
       {0, 1, 2}},
  };
  // One expander serves all the cases: the dictionary is loaded once and set_input starts each
  // case anew, so state left over from one case would show up in the next.
  WordExpander expander;
  ASSERT_TRUE(is_ok(expander.load_dictionary(bytes_of(kDictionary))));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The bytes the expander gets to read: 13 - 2 - 1 = 10 in the first case. The subtraction is
    // unsigned, so lead and trail together must not exceed the size of second.
    const size_t input = c.second.size() - c.lead - c.trail;
    expander.set_input(std::span(c.second).subspan(c.lead, input));
    SymbolLog log;
    // The carrier gets the costs of the whole stream, not just of the part the expander reads.
    // With lead and the input length it can tell the unread bytes at both ends apart and hand
    // their bits on.
    TextCostCarrier carrier(c.costs, c.lead, input, &log);
    std::string out;
    // A negative value marks the end of the input. The carrier is passed to every call so that it
    // sees each symbol as it is expanded.
    for (int b = expander.next_output_byte(carrier); b >= 0; b = expander.next_output_byte(carrier))
      out += static_cast<char>(b);
    carrier.expansion_done();
    ASSERT_EQ(out, c.text);
    // Takes the part of the restorer, which would report each piece it copies. Here the expanded
    // text becomes the document unchanged, so both offsets are 0 and the length is the whole text.
    carrier.span_copied(0, 0, out.size());
    std::vector<uint32_t> of_byte;
    const std::vector<float> got = carrier.take_document(out.size(), &of_byte);
    EXPECT_EQ(of_byte, c.of_byte);
    ASSERT_EQ(log.symbols.size(), c.symbols.size());
    // Per symbol, the bits found on its document bytes and the number of those bytes. Summing the
    // shares back must give the symbol's bits; the count then gives the share each byte should
    // have.
    std::vector<double> spread(c.symbols.size(), 0.0);
    std::vector<size_t> bytes(c.symbols.size(), 0);
    for (size_t i = 0; i < got.size(); ++i) {
      spread[of_byte[i]] += got[i];
      ++bytes[of_byte[i]];
    }
    for (size_t s = 0; s < c.symbols.size(); ++s) {
      EXPECT_DOUBLE_EQ(log.symbols[s].bits, c.symbols[s].bits) << s;
      EXPECT_EQ(log.symbols[s].coded_bytes, c.symbols[s].coded_bytes) << s;
      EXPECT_EQ(log.symbols[s].kind, c.symbols[s].kind) << s;
      EXPECT_EQ(log.symbols[s].carried, c.symbols[s].carried) << s;
      EXPECT_NEAR(spread[s], c.symbols[s].bits, 1e-5) << "symbol " << s << "'s bytes add up to its bits";
    }
    // The 16 bits of "hello" must lie as 3.2 on each of its five letters, and the 0.5 bits of
    // "everything" as 0.05 on each of ten.
    for (size_t i = 0; i < got.size(); ++i)  // evenly
      EXPECT_FLOAT_EQ(got[i], static_cast<float>(c.symbols[of_byte[i]].bits / bytes[of_byte[i]])) << i;
    // Nothing is lost or counted twice: in the first case the document must hold 8191 bits, the
    // sum of all 13 costs, and nothing may be left unplaced.
    EXPECT_FLOAT_EQ(static_cast<float>(total(got)), static_cast<float>(total(c.costs)));
    EXPECT_EQ(carrier.unplaced_bits(), 0.0);
  }
}

// Every byte of the expanded text a literal costing its position + 1: the
// restored document shows where each of its bytes came from.
TEST(TextCostCarrier, MovedLinesTakeTheirCostsToTheirPlaces) {
  const std::vector<std::string> main = {"<page>\n", "<text>a\n", "b\n", "c\n", "c2\n", "      </revision>\n",
                                         "<text>e\n", "</text>\n", "</mediawiki>"};
  std::string expanded;
  for (const std::string& line : main) expanded += line;
  Layout layout = fixed_layout();
  // The nine lines of main take up the first 68 bytes. The tail starts right behind them and holds
  // the lines to be moved back into place; the last line, 12 bytes without a newline, is given by
  // its length.
  layout.main_line_count = static_cast<uint32_t>(main.size());
  layout.tail_start = static_cast<uint32_t>(expanded.size());
  layout.last_line_length = static_cast<uint32_t>(main.back().size());
  const std::string moved = "d\nd2\n</text>\n";
  expanded += moved + "pad";  // bytes the restorer never copies

  // The costs run 1, 2, 3 and so on up to 84, which floats hold exactly, so a cost found in the
  // document can be turned back into the position it came from.
  std::vector<float> costs(expanded.size());
  std::iota(costs.begin(), costs.end(), 1.0f);
  WordExpander expander;
  ASSERT_TRUE(is_ok(expander.load_dictionary(bytes_of(kDictionary))));
  const std::vector<uint8_t> in = bytes_of(expanded);
  expander.set_input(in);
  TextCostCarrier carrier(costs, 0, in.size());
  std::vector<uint8_t> text;
  for (int b = expander.next_output_byte(carrier); b >= 0; b = expander.next_output_byte(carrier))
    text.push_back(static_cast<uint8_t>(b));
  carrier.expansion_done();
  // The expander must pass this text through unchanged. Only then is each byte a literal of its
  // own, and the cost of byte k of the expanded text is k + 1, as the checks below assume.
  ASSERT_EQ(text, in);

  std::vector<uint8_t> out(4096);
  size_t length = 0;
  ASSERT_TRUE(is_ok(ArticleRestorer(layout).restore(text, out, length, carrier)));
  const std::string document(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length));
  // Shows that lines really moved; with a plain copy the loop below would pass without testing
  // anything. Offset 19 is the length of the lines before "c2": 7 + 8 + 2 + 2. The moved lines
  // follow "c2" and come before the end of the revision.
  ASSERT_EQ(document.find("c2\nd\nd2\n</text>\n      </revision>"), 19u) << document;
  std::vector<uint32_t> of_byte;
  const std::vector<float> got = carrier.take_document(length, &of_byte);
  ASSERT_EQ(got.size(), length);
  for (size_t i = 0; i < length; ++i) {
    // Undoes the numbering of the costs: a byte with cost 20 came from position 19. A cost of 0
    // would wrap round to the largest size_t, which the range check on the next line catches
    // before it is used as an index.
    const size_t from = static_cast<size_t>(got[i]) - 1;
    ASSERT_LT(from, expanded.size()) << i;
    EXPECT_EQ(document[i], expanded[from]) << "byte " << i << " carries the cost of another byte";
    EXPECT_EQ(got[i], costs[from]) << i;
    EXPECT_EQ(of_byte[i], from) << "byte " << i << " names another symbol";  // each a literal: symbol k is byte k
  }
  // The padding reaches no byte: its bits are counted apart.
  EXPECT_DOUBLE_EQ(carrier.unplaced_bits(), 3.0 * static_cast<double>(expanded.size()) - 3.0);
  // In numbers: the 84 costs add up to 3570. The three bytes of padding hold 82 + 83 + 84 = 249 of
  // them, and the 81 bytes of the document the other 3321.
  EXPECT_DOUBLE_EQ(total(got) + carrier.unplaced_bits(), total(costs));
}

// The whole text stages on a demo case, with made-up costs: the document
// comes out as without costs, its bits add up to the second stream's, each
// symbol's bytes to its bits, and each article's kinds of content to its
// bytes and bits.
TEST(TextCostCarrier, DemoDocumentCarriesTheWholeSecondStream) {
  const Layout layout = demo_layout(300000);
  DemoCase demo;
  ASSERT_TRUE(is_ok(make_demo_case(layout, 7, demo)));
  // The text stages find both streams through offsets from the start of one buffer, with the
  // second stream directly behind the first, so the streams are laid out here in that way.
  std::vector<uint8_t> history(size_t{1} << 26);
  std::copy(demo.first.begin(), demo.first.end(), history.begin());
  std::copy(demo.second.begin(), demo.second.end(), history.begin() + layout.first_stream_length);
  std::vector<uint8_t> dictionary;
  ASSERT_TRUE(is_ok(rebuild_dictionary(layout, history.data(), dictionary)));
  std::vector<float> costs(demo.second.size());
  // Costs run from 0.5 to 6.5 in whole steps and are never 0. That is what lets the check further
  // down take a document byte without bits for one that no symbol reached.
  for (size_t i = 0; i < costs.size(); ++i) costs[i] = 0.5f + static_cast<float>(demo.second[i] % 7);
  std::vector<uint8_t> expansion(1 << 20), output(1 << 20);
  SymbolLog log;
  // The layout counts the expander's input from the start of the history, the costs from the start
  // of the second stream, so the length of the first stream is taken off to get the number of
  // unread bytes in front.
  TextCostCarrier carrier(costs, layout.expander_input_start - layout.first_stream_length,
                          layout.expander_input_length, &log);
  WordExpander expander;
  ASSERT_TRUE(is_ok(restore_text(layout, history.data(), dictionary, expansion, output, expander, carrier)));
  EXPECT_EQ(std::string(output.begin(), output.begin() + layout.output_length), demo.document);
  std::vector<uint32_t> of_byte;
  const std::vector<float> doc = carrier.take_document(layout.output_length, &of_byte);
  ASSERT_EQ(doc.size(), layout.output_length);
  // The document's shares are floats, rounded per byte, hence a relative tolerance. The sum of the
  // symbols' bits below is held to a much tighter one, as those are kept in double.
  EXPECT_NEAR(total(doc) + carrier.unplaced_bits(), total(costs), 1e-6 * total(costs));
  EXPECT_GE(carrier.unplaced_bits(), 0.0);
  EXPECT_TRUE(std::all_of(doc.begin(), doc.end(), [](float c) { return c > 0; })) << "every byte comes from some";

  double symbol_bits = 0.0;
  for (const SymbolLog::Entry& e : log.symbols) symbol_bits += e.bits;
  EXPECT_NEAR(symbol_bits, total(costs), 1e-9 * total(costs)) << "every coded bit is some symbol's";
  std::vector<double> spread(log.symbols.size(), 0.0);
  for (size_t i = 0; i < doc.size(); ++i) {
    ASSERT_LT(of_byte[i], log.symbols.size()) << i;
    spread[of_byte[i]] += doc[i];
  }
  // Symbols whose text never reaches the document have a spread of 0 and are passed over. One that
  // placed any byte must have all its bits there: a symbol copied in part would fail.
  for (size_t s = 0; s < spread.size(); ++s) {
    if (spread[s] > 0) {
      ASSERT_NEAR(spread[s], log.symbols[s].bits, 1e-5 * log.symbols[s].bits) << "symbol " << s;
    }
  }

  const HeatMap map = make_heat_map(demo.document, doc, 0.0, carrier.unplaced_bits());
  KindTotal all;
  // Kinds are totalled over the whole document here and per article below. The two differ, because
  // bytes such as a "</page>" after a text element belong to no article but still have a kind.
  for (const KindTotal& k : map.content_kinds) {
    all.bytes += k.bytes;
    all.bits += k.bits;
  }
  EXPECT_EQ(all.bytes, demo.document.size()) << "every byte in exactly one kind";
  EXPECT_NEAR(all.bits, total(doc), 1e-6 * total(doc));
  // The demo document has to contain something of each kind; without this, a kind the classifier
  // never finds would go unnoticed in the totals above.
  for (size_t k = 0; k < kContentKinds; ++k)
    EXPECT_GT(map.content_kinds[k].bytes, 0u) << content_kind_name(static_cast<ContentKind>(k));
  for (const HeatArticle& a : map.articles) {
    KindTotal kinds;
    for (const KindTotal& k : a.kinds) {
      kinds.bytes += k.bytes;
      kinds.bits += k.bits;
    }
    // An article's kinds cover its text element and the header before it, while its bytes and bits
    // count the text element alone. The page header kind must match the header exactly, so none of
    // it may turn up inside the text.
    EXPECT_EQ(kinds.bytes, a.bytes + a.header_bytes) << a.title;
    EXPECT_EQ(a.kinds[static_cast<size_t>(ContentKind::kPageHeaders)].bytes, a.header_bytes) << a.title;
    EXPECT_NEAR(kinds.bits, a.bits + a.header_bits, 1e-6 * kinds.bits) << a.title;
    EXPECT_NEAR(a.bits, total(std::span(doc).subspan(a.start, a.bytes)), 1e-9 * a.bits) << a.title;
  }
}

TEST(HeatArticles, TextElementsWithTheirPagesTitlesAndHeaders) {
  struct Want {
    std::string title;
    uint64_t start, bytes, header_start, header_bytes;
  };
  struct Case {
    std::string document;
    std::vector<Want> want;
  };
  // The title and "<page>" take 22 bytes, and the text element with its tags 15, which ends it at
  // 37. The "</page>" that fills bytes 37 to 43 is in neither article, and the second header
  // starts at 44.
  const std::string a = "<page><title>A</title><text>xy</text></page>";
  const std::string b = "<page><text a=\"1\">z</text></page>";  // a page without a title
  // The third document has a "<textarea>" that must not pass for a text element, an empty
  // "<text/>" that is an article of 7 bytes, and an unclosed "<text>" that runs to the end and
  // keeps the last title seen. A document without text elements, even an empty one, still gives
  // one article that covers all of it.
  const Case cases[] = {
      {a + b, {{"A", 22, 15, 0, 22}, {"", a.size() + 6, 20, a.size(), 6}}},
      // Without a "<page>", a header runs from the previous article's end.
      {"<title>T</title><textarea>no</textarea><text/><text>open", {{"T", 39, 7, 0, 39}, {"T", 46, 10, 46, 0}}},
      {"no markup at all", {{"", 0, 16, 0, 0}}},
      {"", {{"", 0, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    // At 2 bits for each byte, the expected bits follow from the expected lengths, so no separate
    // figures are needed in the table.
    const std::vector<float> costs(c.document.size(), 2.0f);
    const std::vector<HeatArticle> got = find_articles(c.document, costs);
    ASSERT_EQ(got.size(), c.want.size()) << c.document;
    for (size_t i = 0; i < got.size(); ++i) {
      const Want& w = c.want[i];
      EXPECT_EQ(got[i].title, w.title) << c.document << " #" << i;
      EXPECT_EQ(std::vector<uint64_t>({got[i].start, got[i].bytes, got[i].header_start, got[i].header_bytes}),
                std::vector<uint64_t>({w.start, w.bytes, w.header_start, w.header_bytes}))
          << c.document << " #" << i;
      EXPECT_DOUBLE_EQ(got[i].bits, 2.0 * static_cast<double>(w.bytes)) << c.document << " #" << i;
      EXPECT_DOUBLE_EQ(got[i].header_bits, 2.0 * static_cast<double>(w.header_bytes)) << c.document << " #" << i;
    }
  }
}

// Each case is one text element's content; each piece of it with the kind
// its bytes must have ('p'rose, 't'ags, 'T'emplates, 'l'inks, ta'b'les,
// 'h'eadings, 'r'eferences, 'd'igits, p'u'nctuation, 'w'hitespace).
TEST(ContentKinds, MarkupByKindAndTheRestByteByByte) {
  using Pieces = std::vector<std::pair<std::string, char>>;
  // Nesting decides the kind: a template inside a link stays a template, but everything inside a
  // reference counts as reference. Markup needs its full form. Brackets around plain text, "=="
  // without a closing partner and "{{" that is never closed fall back to punctuation, and the text
  // after them is classified as usual. Line ends in a table and the blanks after a heading are
  // whitespace.
  const Pieces cases[] = {
      {{"Hi", 'p'}, {" ", 'w'}, {"42", 'd'}, {".", 'u'}, {"\xC3\xA9", 'p'}},
      {{"{{cite|x={{y}}}}", 'T'}, {" ", 'w'}, {"[[a|", 'l'}, {"{{b}}", 'T'}, {"]]", 'l'}, {"''", 'u'}, {"[[c]]", 'l'},
       {"''", 'u'}},
      {{"&lt;ref name=a&gt;{{c}} [[d]]&lt;/ref&gt;", 'r'}, {"x", 'p'}, {"&lt;ref name=b/&gt;", 'r'}},
      {{"a", 'p'}, {"&lt;br/&gt;", 't'}, {"b", 'p'}, {"&amp;nbsp;", 't'}, {"c", 'p'}, {"&quot;", 't'}, {"&#160;", 't'}},
      {{"&lt;!-- one\ntwo --&gt;", 't'}, {"&lt;references/&gt;", 't'}, {"&lt;", 't'}, {" ", 'w'}, {"3", 'd'}},
      {{"[http://x.org y]", 'l'}, {" ", 'w'}, {"[", 'u'}, {"x", 'p'}, {"]", 'u'}},
      {{"== Head ", 'h'}, {"[[x]]", 'l'}, {" ==", 'h'}, {"  \n", 'w'}, {"==", 'u'}, {"no", 'p'}},
      {{"{| a", 'b'}, {"\n", 'w'}, {"| ", 'b'}, {"[[b]]", 'l'}, {" || 1", 'b'}, {"\n", 'w'}, {"|}", 'b'}, {"\n", 'w'}, {"c", 'p'}},
      {{"{{", 'u'}, {"open", 'p'}},  // never closed
  };
  // The letter at position k stands for the ContentKind with value k, so the string has to follow
  // the order of that enum. The capital H at the end, absent from the list above, is the page
  // header kind.
  constexpr std::string_view kLetters = "ptTlbhrduwH";
  for (const Pieces& pieces : cases) {
    // The expected string also covers the wrapping: 6 bytes of "<page>" as header and 6 of
    // "<text>" as tag here, then 7 of "</text>" as tag and 7 of "</page>" as header after the
    // pieces.
    std::string content, want = std::string(6, 'H') + std::string(6, 't');
    for (const auto& [text, kind] : pieces) {
      content += text;
      want += std::string(text.size(), kind);
    }
    const std::string document = "<page><text>" + content + "</text></page>";
    want += std::string(7, 't') + std::string(7, 'H');
    std::string got;
    for (const ContentKind k : classify_content(document)) got += kLetters[static_cast<size_t>(k)];
    EXPECT_EQ(got, want) << content;
  }
}

TEST(HeatArticles, FeaturedByBitsPerByteAmongTheLongOnes) {
  // Bits per byte are 3, about 9, 1, 3 and 5. With a minimum of 1000 bytes the second article
  // drops out although it is the costliest, and asking for ten gives just the four that are left.
  // Articles 0 and 3 tie and keep document order. With no minimum the short one comes first.
  std::vector<HeatArticle> articles = {
      {"", 0, 1000, 3000}, {"", 0, 999, 9000}, {"", 0, 2000, 2000}, {"", 0, 1000, 3000}, {"", 0, 4000, 20000}};
  EXPECT_EQ(costliest_articles(articles, 10, 1000), (std::vector<size_t>{4, 0, 3, 2}));
  EXPECT_EQ(cheapest_articles(articles, 2, 1000), (std::vector<size_t>{2, 0}));
  EXPECT_EQ(costliest_articles(articles, 2, 0), (std::vector<size_t>{1, 4}));
}

// 120 articles of 100,000 bytes: the first 30 at 3 bits a byte (the model
// warming up), one of them at 3.5; the rest at 1, one at 2.5. Against its
// neighbourhood the late one is the costlier.
struct WarmingUp {
  static constexpr size_t kArticles = 120, kBytes = 100000;
  std::string document;
  std::vector<float> costs;
  WarmingUp() {
    for (size_t i = 0; i < kArticles; ++i) {
      std::string page = "<page><title>" + std::to_string(i) + "</title><text>";
      // The 15 bytes taken off are the length of "</text></page>" and its newline. Every page is
      // thus exactly 100,000 bytes, however many digits its number has, and page i starts at i
      // times that.
      page += std::string(kBytes - page.size() - 15, 'a') + "</text></page>\n";
      document += page;
      const float cost = i == 5 ? 3.5f : i == 80 ? 2.5f : i < 30 ? 3.0f : 1.0f;
      costs.insert(costs.end(), page.size(), cost);
    }
  }
};

TEST(HeatArticles, RankedAgainstTheirNeighbourhoodAndRaw) {
  const WarmingUp w;
  const HeatMap map = make_heat_map(w.document, w.costs, 0.0, 0.0);
  ASSERT_EQ(map.articles.size(), WarmingUp::kArticles);
  // By raw cost, article 5 leads with its 3.5 bits a byte. Set against its surroundings it hardly
  // stands out from the 3 around it, while article 80 has 2.5 among neighbours at 1 and leads the
  // other list.
  EXPECT_EQ(map.raw_costliest.front(), 5u);
  EXPECT_EQ(map.raw_costliest, costliest_articles(map.articles, kFeaturedArticles, kFeaturedMinBytes));
  EXPECT_EQ(map.raw_cheapest, cheapest_articles(map.articles, kFeaturedArticles, kFeaturedMinBytes));
  EXPECT_EQ(map.costliest.front(), 80u);
  EXPECT_EQ(map.costliest.size(), kFeaturedArticles);
  EXPECT_EQ(map.cheapest.front(), 30u) << "the first cheap article after the costly stretch";
  // The stretch is centred on the article and clipped at the document's start.
  const HeatArticle& first = map.articles[0];
  // The stretch would reach back beyond byte 0, so it is cut there. What is left is averaged over
  // its own length, not over the full kNeighbourhoodBytes.
  const uint64_t end = first.start + first.bytes / 2 + kNeighbourhoodBytes / 2;
  EXPECT_NEAR(first.neighbourhood_bpb, total(std::span(w.costs).first(end)) / static_cast<double>(end), 1e-9);
  const HeatArticle& late = map.articles[80];
  // The stretch includes the article itself: all of it at 1 bit a byte, plus 1.5 more for each
  // byte of page 80. This holds as long as the stretch covers that whole page, stays clear of the
  // first 30 and does not reach the end of the document.
  EXPECT_NEAR(late.neighbourhood_bpb, (kNeighbourhoodBytes + 1.5 * WarmingUp::kBytes) / kNeighbourhoodBytes, 1e-6);
}

// Another run's costs of the same document, one article's halved.
TEST(HeatArticles, AgainstAnotherRunArticleByArticle) {
  const WarmingUp w;
  HeatMap map = make_heat_map(w.document, w.costs, 0.0, 2.0);
  CostsFile other;
  // The header total is lowered by the same amount as the costs below, so that the two agree. The
  // reference a points into map.articles and is read again after add_against, which therefore must
  // not resize that vector.
  other.header.document_bits = map.document_bits - map.articles[7].bits / 2;
  other.header.unplaced_bits = 2.0;
  other.costs = w.costs;
  const HeatArticle& a = map.articles[7];
  // The loop covers the text element alone, so header bits must come out equal for all articles,
  // the seventh included. Halving a float is exact here, which allows the strict comparisons
  // below.
  for (uint64_t i = a.start; i < a.start + a.bytes; ++i) other.costs[i] /= 2;
  add_against(map, other);
  ASSERT_TRUE(map.against.has_value());
  EXPECT_EQ(map.against->costs, other.costs);
  EXPECT_EQ(map.against->document_bits, other.header.document_bits);
  EXPECT_EQ(map.against->unplaced_bits, 2.0);
  ASSERT_EQ(map.against->article_bits.size(), map.articles.size());
  for (size_t i = 0; i < map.articles.size(); ++i) {
    EXPECT_DOUBLE_EQ(map.against->article_bits[i], i == 7 ? a.bits / 2 : map.articles[i].bits) << i;
    EXPECT_DOUBLE_EQ(map.against->article_header_bits[i], map.articles[i].header_bits) << i;
  }
}

TEST(HeatPage, JsonStringsStayAsciiAndSafeInAScript) {
  // A raw "</script>" in the data would end the page's script element early, hence the escapes for
  // angle brackets and the ampersand. Characters beyond U+FFFF become a surrogate pair: U+1F600
  // less 0x10000 is 0xF600, whose upper and lower ten bits give d83d and de00. A character cut
  // short yields one replacement character, the overlong form one for each of its two bytes.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c\n\t", "\"a\\\"b\\\\c\\n\\t\""},
      {"</script>&", "\"\\u003c/script\\u003e\\u0026\""},
      {"\xC3\xA9", "\"\\u00e9\""},
      {"\xF0\x9F\x98\x80", "\"\\ud83d\\ude00\""},
      {"\xC3", "\"\\ufffd\""},          // cut short
      {"\xC0\xAF", "\"\\ufffd\\ufffd\""},  // an overlong form
      {std::string("\x01", 1), "\"\\u0001\""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(json_string(text), want) << text;
}

// The figures between `key` and the next comma or brace, as a number.
double json_number(const std::string& page, const std::string& key) {
  // The quotes and the colon are part of the search, so a key that merely ends in the same word
  // does not match. They are also the 3 characters skipped below. A missing key gives -1, which
  // none of the expected figures can equal.
  const size_t at = page.find("\"" + key + "\":");
  if (at == std::string::npos) return -1;
  // The piece may run on into the next field; std::stod stops at the first character that cannot
  // belong to the number.
  return std::stod(page.substr(at + key.size() + 3, 32));
}

// The command at a small demo layout, on the real model: each step is a whole run.
constexpr uint32_t kDemoSize = 300000;

class HeatmapCommand : public LabRun {
 protected:
  struct Demo {
    DemoCase demo;
    std::vector<uint8_t> archive;
  };
  // One demo archive for the suite: encoding it takes as long as a run.
  static const Demo& demo() {
    // Built at the first call and then shared by the tests of this process. The checks inside are
    // EXPECT, because ASSERT returns without a value and cannot be used in a function that returns
    // one.
    static const Demo made = [] {
      Demo d;
      EXPECT_TRUE(is_ok(make_demo_case(demo_layout(kDemoSize), 7, d.demo)));
      auto model = std::make_unique<BitPredictor>();
      d.archive = encode_streams(*model, d.demo.first, d.demo.second);
      return d;
    }();
    return made;
  }
  void write(const std::string& name, std::span<const uint8_t> bytes) {
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
  }
  // Starts with a space so that it can be appended directly to any command line. Each run on the
  // demo archive needs it, since the size selects the layout.
  const std::string size_ = " --size " + std::to_string(kDemoSize);
};

TEST_F(HeatmapCommand, PageFromAnArchiveAndNoneFromABadOne) {
  const std::vector<uint8_t>& archive = demo().archive;
  write("archive", archive);
  {
    SCOPED_TRACE("the page to standard output, the figures to standard error");
    // With "-" the page takes standard output, captured here as page.html, so the figures have to
    // go to standard error or they would end up in the page.
    ASSERT_EQ(lab("heatmap archive -" + size_, "page.html"), 0) << slurp("err.txt");
    const std::string page = slurp("page.html");
    const double document_bits = json_number(page, "document_bits");
    const double dictionary_bits = json_number(page, "dictionary_bits");
    EXPECT_EQ(json_number(page, "document_bytes"), kDemoSize);
    // What the model says the streams cost is what the archive takes, within its flushes.
    EXPECT_NEAR(document_bits + dictionary_bits, 8.0 * static_cast<double>(archive.size()), 100.0);
    EXPECT_NE(slurp("err.txt").find("document: 300000 bytes"), std::string::npos) << slurp("err.txt");
    EXPECT_NE(page.find("</html>"), std::string::npos);
  }
  {
    SCOPED_TRACE("a cut archive");
    write("cut", std::span(archive).first(archive.size() / 2));
    EXPECT_EQ(lab("heatmap cut cut.html" + size_), 1);
    // Besides the message and the exit status, a failed run must leave no page behind.
    EXPECT_NE(slurp("err.txt").find("quire-lab: the archive is truncated or damaged: "), std::string::npos)
        << slurp("err.txt");
    EXPECT_FALSE(fs::exists(dir_ / "cut.html"));
  }
  {
    SCOPED_TRACE("a damaged archive: the second stream decodes to bytes the text stages refuse");
    std::vector<uint8_t> damaged = archive;
    // Changes 16 bytes from three quarters of the way into the archive. XOR with a nonzero value
    // alters each of them for certain, and the length stays the same, so this is not the cut
    // archive over again.
    for (size_t i = damaged.size() * 3 / 4; i < damaged.size() * 3 / 4 + 16; ++i) damaged[i] ^= 0x5A;
    write("damaged", damaged);
    EXPECT_EQ(lab("heatmap damaged damaged.html" + size_), 1);
    const std::string err = slurp("err.txt");
    EXPECT_NE(err.find("quire-lab: the archive is truncated or damaged: "), std::string::npos) << err;
    // A wrong --size leads to the same kind of failure as real damage, so the message has to
    // mention that possibility too.
    EXPECT_NE(err.find("; an archive made by make-demo needs the --size it was made with"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir_ / "damaged.html"));
  }
}

// --costs writes what --against reads: against itself nothing differs;
// against a file with one article's costs halved, that article is where
// this archive's model loses most, by half its bits.
TEST_F(HeatmapCommand, CostsOfOneRunComparedWithAnother) {
  const Demo& d = demo();
  write("archive", d.archive);
  ASSERT_EQ(lab("heatmap archive a.html --costs a.costs" + size_), 0) << slurp("err.txt");
  CostsFile a;
  ASSERT_TRUE(is_ok(read_costs_file((dir_ / "a.costs").string(), a)));
  const Sha256Digest digest = sha256(bytes_of(d.demo.document));
  EXPECT_TRUE(is_ok(check_same_document(a.header, "a.costs", demo_layout(kDemoSize), &digest)));
  EXPECT_NEAR(a.header.document_bits + a.header.dictionary_bits, 8.0 * static_cast<double>(d.archive.size()), 100.0);
  // The file's parts must agree with each other: the costs on the document's bytes and the bits
  // that reached no byte make up the total in the header.
  EXPECT_NEAR(total(a.costs) + a.header.unplaced_bits, a.header.document_bits, 1e-6 * a.header.document_bits);
  EXPECT_NEAR(json_number(slurp("a.html"), "document_bits"), a.header.document_bits, 0.001);

  // Writes a costs file under the given name and compares the archive with it. The page is called
  // after that file, such as small.costs.html, which is the name the refusals below look for.
  const auto against = [&](const std::string& name, const CostsHeader& header, const std::vector<float>& costs) {
    write(name, encode_costs_file(header, costs));
    return lab("heatmap archive " + name + ".html --against " + name + size_);
  };
  const auto formatted = [](const char* format, double v) {
    char text[256];
    std::snprintf(text, sizeof text, format, v);
    return std::string(text);
  };
  {
    SCOPED_TRACE("against itself");
    ASSERT_EQ(against("same.costs", a.header, a.costs), 0) << slurp("err.txt");
    const std::string out = slurp("out.txt");
    EXPECT_NE(out.find(formatted("against the other costs: %.1f bits there, +0.0 bits here (+0.0000 bits/byte)",
                                 a.header.document_bits)),
              std::string::npos)
        << out;
    // The text is common to the "loses most" and "wins most" lines, so neither may be printed when
    // no article differs.
    EXPECT_EQ(out.find(" most on article"), std::string::npos) << out;
  }
  {
    SCOPED_TRACE("one article's costs halved");
    // Takes the article with the most bits. Only its costs are changed, so it is the one article
    // with a difference, and the report has to name it.
    const std::vector<HeatArticle> articles = find_articles(d.demo.document, a.costs);
    const size_t k = static_cast<size_t>(
        std::max_element(articles.begin(), articles.end(),
                         [](const HeatArticle& x, const HeatArticle& y) { return x.bits < y.bits; }) -
        articles.begin());
    CostsHeader header = a.header;
    std::vector<float> halved = a.costs;
    double half = 0.0;
    for (uint64_t i = articles[k].start; i < articles[k].start + articles[k].bytes; ++i) {
      halved[i] /= 2;
      half += halved[i];
    }
    // The header's total must fall by just what the halved costs lost. The other run is then
    // cheaper by half, which the command reports as that many bits more here.
    header.document_bits -= half;
    ASSERT_EQ(against("half.costs", header, halved), 0) << slurp("err.txt");
    const std::string out = slurp("out.txt");
    EXPECT_NE(out.find(formatted(", %+.1f bits here (", half)), std::string::npos) << out;
    EXPECT_NE(out.find("  loses most on article " + std::to_string(k) + " '" + articles[k].title + "': " +
                       formatted("%+.1f bits here", half)),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("wins most"), std::string::npos) << out;
  }
  {
    SCOPED_TRACE("another layout: refused before the decode");
    CostsHeader header = a.header;
    // The layout, the document size and the number of costs are changed together, so the file is
    // consistent in itself and the layout is the reason it is refused.
    header.layout = demo_layout(kSmallestDemoDocument);
    header.document_bytes = kSmallestDemoDocument;
    EXPECT_EQ(against("small.costs", header, std::vector<float>(kSmallestDemoDocument, 1.0f)), 1);
    EXPECT_NE(slurp("err.txt").find("quire-lab: the costs file 'small.costs' is of the layout of 20000 document "
                                    "bytes, this archive of the layout of 300000 document bytes"),
              std::string::npos)
        << slurp("err.txt");
    EXPECT_FALSE(fs::exists(dir_ / "small.costs.html"));
  }
  {
    SCOPED_TRACE("another document: refused once the document is restored");
    CostsHeader header = a.header;
    // One flipped bit in the last byte of the digest is enough for another document. Layout and
    // costs still match, so the refusal can come only from comparing the digests, which needs the
    // restored document.
    header.document_sha256[31] ^= 1;
    EXPECT_EQ(against("other.costs", header, a.costs), 1);
    EXPECT_NE(slurp("err.txt").find("quire-lab: the costs file 'other.costs' is of another document: its SHA-256 is " +
                                    hex_digest(header.document_sha256) + ", this document's " + hex_digest(digest)),
              std::string::npos)
        << slurp("err.txt");
    EXPECT_FALSE(fs::exists(dir_ / "other.costs.html"));
  }
}

// Refusals come before any decoding: the tiny archive serves.
TEST_F(HeatmapCommand, RefusesTheArchiveAsOutputAndWrongArguments) {
  fs::copy_file(std::string(QUIRE_TEST_DATA) + "/conformance/tiny/archive", dir_ / "archive");
  const std::string before = slurp("archive");
  // The second spelling names the same file by another path, so comparing the two arguments as
  // text would not be enough. The archive must also be byte for byte what it was, as opening it
  // for output would already empty it.
  for (const char* out : {"archive", "./archive"}) {
    EXPECT_EQ(lab(std::string("heatmap archive ") + out), 1) << out;
    EXPECT_NE(slurp("err.txt").find("the page '" + std::string(out) + "' is the archive 'archive' itself"),
              std::string::npos)
        << slurp("err.txt");
    EXPECT_EQ(slurp("archive"), before);
  }
  // In turn: no output path, a size of zero, an option without its value, an unknown option, and a
  // size one above 100,000,000. Wrong arguments exit with 2 and the usage text, unlike the 1 of a
  // run that was refused or failed.
  for (const char* args : {"archive", "archive p.html --size 0", "archive p.html --size", "archive p.html --window 5",
                           "archive p.html --size 100000001"}) {
    EXPECT_EQ(lab(std::string("heatmap ") + args), 2) << args;
    EXPECT_NE(slurp("err.txt").find("usage: quire-lab heatmap ARCHIVE OUT.html"), std::string::npos) << args;
    EXPECT_FALSE(fs::exists(dir_ / "p.html")) << args;
  }
}

}  // namespace
}  // namespace quire
