/*
 * Turns a heat map, its document and the per-byte costs into the HTML text of one page.
 * render_heat_page first packs each article through pack_article, which cuts its bytes into runs
 * of one symbol and rounds their bits to whole steps, then deflates the text part against a
 * dictionary shared by the page. The step totals left from that packing supply the article figures
 * in data_json, so packing must come before the JSON is written. The JSON, the script and the
 * packed texts each go into a script element, and each has its own encoding that keeps it valid
 * there. The helpers keep no state between calls, apart from the packed-text alphabet, which is
 * built once.
 */
#include "tools/heatmap/heat_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/heatmap/deflate.h"
#include "tools/heatmap/heat_page_assets.h"
#include "tools/heatmap/page_dictionary.h"
#include "tools/heatmap/run_coder.h"

namespace quire {

namespace {

// Fine buckets of the chart: the page sums them into what its width shows,
// and into finer ones for a stretch zoomed in on.
constexpr uint64_t kChartBuckets = 65536;

// One character of UTF-8 text: its code point and its length in bytes.
struct Utf8Char {
  uint32_t code = 0;
  size_t length = 1;
};

// Decodes the character at pos, which must lie inside the text. Whatever cannot be decoded gives
// U+FFFD with length 1, so a caller that advances by the length makes progress and tries again at
// the very next byte. The bytes C3 A9 give 0x03 << 6 | 0x29 = 0xE9 with length 2.
Utf8Char next_char(std::string_view text, size_t pos) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(text[pos + i]); };
  const uint8_t lead = b(0);
  if (lead < 0x80) return {lead, 1};
  size_t length = 0;
  uint32_t code = 0, least = 0;
  // The lead byte gives the length and the top bits of the code. The value least is the smallest
  // code that needs this length, and catches overlong forms below: C0 80 would decode to 0, under
  // 0x80.
  if ((lead & 0xE0) == 0xC0) length = 2, code = lead & 0x1F, least = 0x80;
  else if ((lead & 0xF0) == 0xE0) length = 3, code = lead & 0x0F, least = 0x800;
  else if ((lead & 0xF8) == 0xF0) length = 4, code = lead & 0x07, least = 0x10000;
  else return {0xFFFD, 1};
  // Must come before the loop, which reads up to length - 1 bytes past the lead.
  if (pos + length > text.size()) return {0xFFFD, 1};
  for (size_t i = 1; i < length; ++i) {
    if ((b(i) & 0xC0) != 0x80) return {0xFFFD, 1};
    code = (code << 6) | (b(i) & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode's range are no characters.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0xFFFD, 1};
  return {code, length};
}

// \uXXXX, a surrogate pair of them past the first plane.
void append_u_escape(std::string& out, uint32_t code) {
  char buf[16];
  const auto unit = [&](uint32_t u) {
    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(u));
    out += buf;
  };
  if (code > 0xFFFF) {
    unit(0xD800 + ((code - 0x10000) >> 10));
    unit(0xDC00 + ((code - 0x10000) & 0x3FF));
  } else {
    unit(code);
  }
}

void append_escaped(std::string& out, uint32_t code) {
  switch (code) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (code >= 0x20 && code < 0x7F && code != '<' && code != '>' && code != '&') out += static_cast<char>(code);
  else append_u_escape(out, code);
}

// Infinities and NaN become 0, as JSON has no way to write them.
std::string number(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::isfinite(v) ? v : 0.0);
  return buf;
}

// Seven bits a byte, lowest first, with the top bit set on every byte but the last. The cast drops
// what lies above the low byte: 300 goes out as AC 02, and 0 as a single 00.
void put_varint(std::vector<uint8_t>& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

// Rounds a running sum into steps, each figure the change of the rounded sum.
class StepRounder {
 public:
  // Returns the whole steps by which the rounded sum has grown since the last call. Rounding each
  // figure alone would lose small ones: three times 0.0004 bits are 0.41, 0.82 and 1.23 steps in
  // sum, so the calls return 0, 1 and 0, where separate rounding would give no step at all.
  uint64_t add(double bits) {
    sum_ += bits;
    const auto rounded = static_cast<uint64_t>(std::llround(std::max(0.0, sum_) * kBitSteps));
    const uint64_t step = rounded > given_ ? rounded - given_ : 0;
    given_ += step;
    return step;
  }

 private:
  double sum_ = 0.0;
  // The total of the steps returned so far. It never falls, so a sum that shrinks yields 0 and not
  // a wrapped unsigned difference.
  uint64_t given_ = 0;
};

// One past the symbol forms, which forms_json counts as 0 to 3; marks a run whose bytes no known
// symbol wrote.
constexpr uint8_t kNoSymbolForm = 4;

std::string index_list(const std::vector<size_t>& indices) {
  std::string out = "[";
  for (size_t i = 0; i < indices.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(indices[i]);
  }
  return out + "]";
}

// The rankings the lists show: against the neighbourhood where the map has
// one, and the raw one beside it.
struct Rankings {
  std::vector<size_t> costliest, cheapest, raw_costliest, raw_cheapest;
  // False when the first two lists are only copies of the raw ones; the page's data carries it as
  // ranked_by_neighbourhood.
  bool neighbourhood = true;
};

// Takes the map's lists where it has them. The raw pair is settled first, because it may be
// computed here and then stands in for a missing neighbourhood pair. A pair counts as missing only
// when both of its lists are empty.
Rankings rankings_of(const HeatMap& map) {
  Rankings r{map.costliest, map.cheapest, map.raw_costliest, map.raw_cheapest, true};
  if (r.raw_costliest.empty() && r.raw_cheapest.empty()) {
    r.raw_costliest = costliest_articles(map.articles, kFeaturedArticles, kFeaturedMinBytes);
    r.raw_cheapest = cheapest_articles(map.articles, kFeaturedArticles, kFeaturedMinBytes);
  }
  if (r.costliest.empty() && r.cheapest.empty()) {
    r.costliest = r.raw_costliest;
    r.cheapest = r.raw_cheapest;
    r.neighbourhood = false;
  }
  return r;
}

std::string kinds_json(const KindTotals& kinds) {
  std::string out = "{";
  for (size_t k = 0; k < kContentKinds; ++k) {
    if (k > 0) out += ',';
    out += json_string(content_kind_name(static_cast<ContentKind>(k))) + ":{\"bytes\":" +
           std::to_string(kinds[k].bytes) + ",\"bits\":" + number(kinds[k].bits, 3) + "}";
  }
  return out + "}";
}

// By coded form: the symbols, the document bytes they wrote, their bits.
std::string forms_json(const HeatSymbols& symbols) {
  // Sizes the arrays that are indexed by a symbol's form, so a new form needs this raised, and
  // kNoSymbolForm moved along with it.
  constexpr size_t kForms = 4;
  uint64_t count[kForms] = {}, bytes[kForms] = {}, controls = 0;
  double bits[kForms] = {};
  for (const HeatSymbol& s : symbols.symbols) {
    const auto f = static_cast<size_t>(s.form);
    ++count[f];
    bits[f] += s.bits;
    controls += s.carried_controls;
  }
  // Bytes are counted from the document's side, one for each byte that names a known symbol, while
  // the bits above come from the symbols themselves. A symbol that wrote no byte therefore still
  // adds to the count and the bits.
  for (const uint32_t s : symbols.of_byte)
    if (s != kNoSymbol && s < symbols.symbols.size()) ++bytes[static_cast<size_t>(symbols.symbols[s].form)];
  std::string out = "{";
  for (size_t f = 0; f < kForms; ++f) {
    if (f > 0) out += ',';
    out += json_string(symbol_form_name(static_cast<SymbolForm>(f))) + ":{\"symbols\":" + std::to_string(count[f]) +
           ",\"bytes\":" + std::to_string(bytes[f]) + ",\"bits\":" + number(bits[f], 3) + "}";
  }
  return out + ",\"carried_controls\":" + std::to_string(controls) + "}";
}

// The bits of each fine bucket of the document, for one file's costs.
std::string chart_bits(uint64_t n, uint64_t buckets, std::span<const float> costs) {
  std::string out = "[";
  for (uint64_t b = 0; b < buckets; ++b) {
    // Each bucket ends where the next starts and the last ends at n, so every byte falls in
    // exactly one, though their widths may differ by one. With n = 100000 and 65536 buckets, the
    // first three cover bytes 0 to 1, 1 to 3 and 3 to 4, ends excluded.
    const uint64_t start = b * n / buckets, end = (b + 1) * n / buckets;
    double bits = 0.0;
    for (uint64_t i = start; i < end && i < costs.size(); ++i) bits += costs[i];
    if (b > 0) out += ',';
    out += number(bits, 1);
  }
  return out + "]";
}

// Bits counted in steps, written out exactly (a step is 2^-10 bit).
std::string exact_bits(uint64_t steps) {
  // Ten decimals are enough, as one step is 0.0009765625. Stripping zeros stops at the point at
  // the latest, so 1536 steps give "1.5" and 10240 give "10", its own zero kept.
  std::string s = number(static_cast<double>(steps) / kBitSteps, 10);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// Needs figures to hold one entry per article, in the map's order, with the step totals filled in
// by pack_article.
std::string data_json(const HeatMap& map, std::span<const float> costs, const Rankings& r,
                      const std::vector<PackedArticle>& figures) {
  std::string out = "{\"document_bytes\":" + std::to_string(map.document_bytes) +
                    ",\"document_bits\":" + number(map.document_bits, 3) +
                    ",\"dictionary_bits\":" + number(map.dictionary_bits, 3) +
                    ",\"unplaced_bits\":" + number(map.unplaced_bits, 3) + ",\"articles\":[";
  for (size_t i = 0; i < map.articles.size(); ++i) {
    const HeatArticle& a = map.articles[i];
    if (i > 0) out += ",\n";
    // The bits come from the packed steps and not from a.bits, so that the table agrees exactly
    // with the sum of the runs the page unpacks for the article.
    out += "{\"title\":" + json_string(a.title) + ",\"start\":" + std::to_string(a.start) +
           ",\"bytes\":" + std::to_string(a.bytes) + ",\"bits\":" + exact_bits(figures[i].text_steps);
    if (a.header_bytes > 0)
      out += ",\"header_bytes\":" + std::to_string(a.header_bytes) +
             ",\"header_bits\":" + exact_bits(figures[i].header_steps);
    out += "}";
  }
  out += "],\n\"costliest\":" + index_list(r.costliest) + ",\n\"cheapest\":" + index_list(r.cheapest) +
         ",\n\"raw_costliest\":" + index_list(r.raw_costliest) + ",\n\"raw_cheapest\":" + index_list(r.raw_cheapest) +
         ",\n\"ranked_by_neighbourhood\":" + (r.neighbourhood ? "true" : "false") + ",\n\"neighbourhood_bpb\":{";
  // Keyed by article index and written only for the ranked articles. The flag is shared by both
  // lists, since the comma depends on whether anything came before, in either of them.
  bool first = true;
  for (const std::vector<size_t>* list : {&r.costliest, &r.cheapest})
    for (const size_t i : *list) {
      out += (first ? "\"" : ",\"") + std::to_string(i) + "\":" + number(map.articles[i].neighbourhood_bpb, 4);
      first = false;
    }
  out += "},\n\"featured_min_bytes\":" + std::to_string(kFeaturedMinBytes) +
         ",\n\"content_kinds\":" + kinds_json(map.content_kinds) + ",\n\"coded_forms\":" + forms_json(map.symbols);
  // No more buckets than bytes, so none is empty by construction, and at least one, so that an
  // empty document still gives a chart with a single 0.0. The other file's costs use the same
  // buckets and can be compared one to one.
  const uint64_t buckets = std::max<uint64_t>(1, std::min(kChartBuckets, map.document_bytes));
  out += ",\n\"chart\":{\"buckets\":" + std::to_string(buckets) + ",\"bits\":" + chart_bits(map.document_bytes, buckets, costs);
  if (map.against) out += ",\"against_bits\":" + chart_bits(map.document_bytes, buckets, map.against->costs);
  out += "}";
  if (map.against) {
    const HeatAgainst& o = *map.against;
    out += ",\n\"against\":{\"document_bits\":" + number(o.document_bits, 3) +
           ",\"unplaced_bits\":" + number(o.unplaced_bits, 3) + ",\"articles\":[";
    for (size_t i = 0; i < figures.size(); ++i) {
      if (i > 0) out += ',';
      out += exact_bits(figures[i].other_text_steps);
    }
    out += "],\"article_header_bits\":[";
    for (size_t i = 0; i < figures.size(); ++i) {
      if (i > 0) out += ',';
      out += exact_bits(figures[i].other_header_steps);
    }
    out += "]}";
  }
  return out + "}";
}

// The script in ASCII, its other characters as \u escapes (it holds them only
// in strings), as the page is read as windows-1252 for its packed texts.
std::string ascii_script(std::string_view script) {
  // Each character of the script below 0x80 is copied as it is, including quotes and "<"; only the
  // rest is rewritten, which is valid solely inside string literals.
  std::string out;
  out.reserve(script.size());
  for (size_t pos = 0; pos < script.size();) {
    const Utf8Char c = next_char(script, pos);
    pos += c.length;
    if (c.code < 0x80) out += static_cast<char>(c.code);
    else append_u_escape(out, c.code);
  }
  return out;
}

// The totals in plain HTML, for a reader without scripts.
std::string escaped_html(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string noscript_totals(const HeatMap& map) {
  const double placed = map.document_bits - map.unplaced_bits;
  // At least 1, so that the bits per byte of an empty document do not divide by zero.
  const double n = static_cast<double>(std::max<uint64_t>(1, map.document_bytes));
  std::string out =
      "<noscript><style>body > :not(h1):not(noscript) { display: none !important; }</style>\n<p>This page draws its chart, table and texts with "
      "JavaScript, which is off. Its totals:</p>\n<table class=\"totals\">\n";
  // Escapes the name but not the value, so values must be free of markup; the calls below pass
  // numbers and fixed words.
  const auto row = [&](std::string_view name, const std::string& value) {
    out += "<tr><th scope=\"row\">" + escaped_html(name) + "</th><td>" + value + "</td></tr>\n";
  };
  row("document", std::to_string(map.document_bytes) + " bytes");
  row("bits of the placed text", number(placed, 1) + " (" + number(placed / n, 4) + " per byte)");
  row("unplaced bits", number(map.unplaced_bits, 1));
  row("dictionary bits", number(map.dictionary_bits, 1));
  row("articles", std::to_string(map.articles.size()));
  for (size_t k = 0; k < kContentKinds; ++k) {
    const KindTotal& t = map.content_kinds[k];
    if (t.bytes == 0) continue;
    std::string name(content_kind_name(static_cast<ContentKind>(k)));
    std::replace(name.begin(), name.end(), '_', ' ');
    row(name,
        std::to_string(t.bytes) + " bytes, " + number(t.bits, 1) + " bits");
  }
  return out + "</table></noscript>\n";
}

}  // namespace

std::string_view packed_text_alphabet() {
  // Built on the first call and kept for the life of the program, so the returned view stays
  // valid.
  static const std::string alphabet = [] {
    std::string a;
    // 93 characters come from this range and 89 from the next, 0xA0 to 0xF8, each a single byte
    // and not UTF-8. Space and line breaks are left out, which lets render_heat_page use them as
    // separators. The order fixes each character's value, so the page's unpacking has to count
    // them the same way.
    for (int c = 0x21; c < 0x7F; ++c)
      if (c != '<') a += static_cast<char>(c);
    for (int c = 0xA0; a.size() < kPackedTextSymbols; ++c) a += static_cast<char>(c);
    return a;
  }();
  return alphabet;
}

void append_packed_text(std::string& out, std::span<const uint8_t> bytes) {
  const std::string_view a = packed_text_alphabet();
  // Two characters reach 182 * 182 = 33124 values, enough for the 32768 of 15 bits. The largest,
  // 32767, gives 180 and 7.
  const auto pair = [&](uint32_t v) {
    out += a[v / kPackedTextSymbols];
    out += a[v % kPackedTextSymbols];
  };
  uint32_t acc = 0;
  int held = 0;
  for (const uint8_t b : bytes) {
    // At most 14 bits are waiting when a byte arrives, so 22 are in use at once; the mask drops
    // those already written.
    acc = (acc << 8 | b) & 0x7FFFFF;
    held += 8;
    if (held >= 15) {
      held -= 15;
      pair((acc >> held) & 0x7FFF);
    }
  }
  // Up to 14 bits remain. A lone byte 0x41 leaves 8, so it is shifted by 7 to 8320 and written as
  // characters 45 and 130. Two bytes leave 1 bit after the first pair, which takes one character
  // more.
  const uint32_t rest = acc & ((1u << held) - 1);
  if (held > 7) pair(rest << (15 - held));
  else if (held > 0) out += a[rest << (7 - held)];
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (size_t pos = 0; pos < text.size();) {
    const Utf8Char c = next_char(text, pos);
    append_escaped(out, c.code);
    pos += c.length;
  }
  return out + "\"";
}

// Packs the page header and text element of one article, which must start within the document. The
// costs and symbols may be shorter than the document: a missing cost counts as 0, a missing symbol
// as none.
PackedArticle pack_article(const HeatMap& map, std::string_view document, std::span<const float> costs,
                           size_t index) {
  const HeatArticle& a = map.articles[index];
  // The header is taken as the bytes directly before the text element; the limit keeps from at or
  // above zero.
  const uint64_t header = std::min(a.header_bytes, a.start);
  const uint64_t from = a.start - header;
  const uint64_t to = std::min<uint64_t>(a.start + a.bytes, document.size());
  const std::vector<uint32_t>& of_byte = map.symbols.of_byte;
  const std::vector<HeatSymbol>& symbols = map.symbols.symbols;
  const auto symbol_at = [&](uint64_t i) { return i < of_byte.size() ? of_byte[i] : kNoSymbol; };
  const std::vector<float>* other = map.against ? &map.against->costs : nullptr;
  const auto cost = [](std::span<const float> c, uint64_t i) { return i < c.size() ? double{c[i]} : 0.0; };

  PackedArticle packed;
  PackedRuns runs;
  StepRounder mine, theirs;
  for (uint64_t i = from; i < to;) {
    if (i == a.start) mine = theirs = StepRounder();  // the text's figure rounds on its own
    const uint32_t s = symbol_at(i);
    // A run never crosses from header to text, because the two are totalled and rounded apart. A
    // symbol that wrote bytes on both sides gives two runs, each with the symbol's full coded and
    // carried figures but only the bits of its own bytes.
    const uint64_t stop = i < a.start ? a.start : to;
    uint64_t end = i + 1;
    // A byte no symbol wrote is a run of its own, so that its colour stays its own.
    if (s != kNoSymbol)
      while (end < stop && symbol_at(end) == s) ++end;
    double bits = 0.0, their_bits = 0.0;
    for (uint64_t j = i; j < end; ++j) {
      bits += cost(costs, j);
      if (other) their_bits += cost(*other, j);
    }
    uint8_t form = kNoSymbolForm;
    uint32_t coded = 0, carried = 0;
    if (s != kNoSymbol && s < symbols.size()) {
      const HeatSymbol& sym = symbols[s];
      form = static_cast<uint8_t>(sym.form);
      // A literal is entered as 1, whatever its coded_bytes holds.
      coded = sym.form == SymbolForm::kLiteral ? 1 : sym.coded_bytes;
      carried = sym.carried_controls;
    }
    runs.length.push_back(end - i);
    runs.form.push_back(form);
    runs.coded.push_back(coded);
    runs.carried.push_back(carried);
    runs.steps.push_back(mine.add(bits));
    (i < a.start ? packed.header_steps : packed.text_steps) += runs.steps.back();
    if (other) {
      // Filled for every run or for none, in line with the flag written first below.
      runs.other_steps.push_back(theirs.add(their_bits));
      (i < a.start ? packed.other_header_steps : packed.other_text_steps) += runs.other_steps.back();
    }
    i = end;
  }

  std::vector<uint8_t>& out = packed.bytes;
  out.reserve(to - from + 64);
  put_varint(out, other ? 1 : 0);
  put_varint(out, header);
  put_varint(out, to - a.start);
  put_varint(out, runs.form.size());
  out.insert(out.end(), document.begin() + static_cast<std::ptrdiff_t>(from),
             document.begin() + static_cast<std::ptrdiff_t>(to));
  // Each kind is rounded on its own, so their steps need not add up exactly to the header and text
  // steps.
  for (const KindTotal& k : a.kinds) {
    put_varint(out, k.bytes);
    put_varint(out, static_cast<uint64_t>(std::llround(std::max(0.0, k.bits) * kBitSteps)));
  }
  packed.runs = encode_runs(runs);
  return packed;
}

HeatPage render_heat_page(const HeatMap& map, std::string_view document, std::span<const float> costs) {
  const Rankings rankings = rankings_of(map);
  // The texts first, for the figures the table takes from them; they stand last in the page.
  const std::vector<uint8_t> dictionary = page_dictionary(document);
  std::string texts;
  std::vector<PackedArticle> figures(map.articles.size());
  for (size_t i = 0; i < map.articles.size(); ++i) {
    figures[i] = pack_article(map, document, costs, i);
    // One line per article in index order, its two parts parted by a space. The page can tell an
    // article's line only by its position, so an article must not be skipped here, even an empty
    // one.
    append_packed_text(texts, deflate_raw(figures[i].bytes, dictionary));
    texts += ' ';
    append_packed_text(texts, figures[i].runs);
    texts += '\n';
    figures[i].bytes = {};
    figures[i].runs = {};
  }
  HeatPage page;
  page.texts = map.articles.size();
  page.html = heat_page_head();
  page.html += noscript_totals(map);
  page.html += heat_page_body();
  page.html += "<script type=\"application/json\" id=\"heatmap-data\">\n";
  page.html += data_json(map, costs, rankings, figures);
  page.html += "\n</script>\n<script>";
  page.html += ascii_script(heat_page_script());
  // The texts last: the page shows itself and its table while the browser reads them.
  page.html += "</script>\n<script type=\"text/plain\" id=\"heatmap-dictionary\">";
  // Written with no line break around it, unlike the texts, so the element holds packed characters
  // only.
  append_packed_text(page.html, dictionary);
  page.html += "</script>\n<script type=\"text/plain\" id=\"heatmap-texts\">\n";
  page.html += texts;
  page.html += "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace quire
