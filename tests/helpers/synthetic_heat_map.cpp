/*
 * Makes a document out of random words and markup, gives every byte a cost in bits, and then works
 * out the heat map's totals, neighbourhoods and rankings from those costs. All text goes through
 * `Writer`, which extends the document, the costs, the symbol of each byte and the kind of each
 * byte together, so one offset serves for all four. The figures are computed only after the last
 * byte is written, and in order, since the rankings need the neighbourhoods and those need the
 * article sums. One generator supplies all the randomness, so an added or moved draw changes
 * everything drawn after it.
 */
#include "tests/helpers/synthetic_heat_map.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace quire {

namespace {

// Keeps references to the map being built and to the shared generator, so both must outlive it.
// One writer has to serve the whole document, because `kinds` is indexed by document offset.
class Writer {
 public:
  Writer(SyntheticHeatMap& out, std::mt19937& random) : out_(out), random_(random) {}

  // One symbol writing `bytes`, its bits spread evenly over them.
  void symbol(std::string_view bytes, SymbolForm form, double bits, uint32_t coded_bytes, uint16_t controls,
              ContentKind kind) {
    const auto id = static_cast<uint32_t>(out_.map.symbols.symbols.size());
    out_.map.symbols.symbols.push_back({bits, coded_bytes, form, controls});
    // Ten bytes sharing 0.5 bits get 0.05 each, rounded to float. Later totals are summed from
    // these rounded costs, not from `bits`, so that they agree with what the page is given.
    for (const char c : bytes) {
      out_.document += c;
      out_.costs.push_back(static_cast<float>(bits / static_cast<double>(bytes.size())));
      out_.map.symbols.of_byte.push_back(id);
      kinds.push_back(kind);
    }
  }
  // Each byte becomes a symbol of its own, costing 2.2 bits on average before `scale`.
  void literals(std::string_view bytes, ContentKind kind, double scale) {
    std::exponential_distribution<double> bits(1.0 / 2.2);
    for (const char c : bytes) symbol(std::string_view(&c, 1), SymbolForm::kLiteral, scale * bits(random_), 1, 0, kind);
  }

  std::vector<ContentKind> kinds;

 private:
  SyntheticHeatMap& out_;
  std::mt19937& random_;
};

// One to three syllables, all in lower-case letters, which the capitalising in `body` relies on.
// The 15 in the draw must match the number of syllables.
std::string made_up_word(std::mt19937& random) {
  static const char* kSyllables[] = {"ka", "ro", "mi", "ten", "sa", "lu", "ver", "on", "di", "al", "es", "ut", "gra", "ph", "ine"};
  std::string w;
  const size_t n = 1 + random() % 3;
  for (size_t i = 0; i < n; ++i) w += kSyllables[random() % 15];
  return w;
}

// Adds text until at least `bytes` have been written. The length is tested only between rounds, so
// the last word may overshoot. Each write must be added to `written`, or the loop would run too
// long.
void body(Writer& w, std::mt19937& random, const std::vector<std::string>& words, size_t bytes, double scale,
          size_t& written) {
  std::exponential_distribution<double> code_bits(1.0 / 7.0);
  // Word ranks by a rough Zipf law: low ranks are common and coded as words.
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Raising the word count to a random power favours low ranks: with 8000 words, a draw of 0 gives
  // rank 0 and a draw of 0.5 gives 89 - 1 = 88. About four words in five fall below rank 1500.
  const auto rank = [&]() {
    return std::min(words.size() - 1, static_cast<size_t>(std::pow(static_cast<double>(words.size()), unit(random))) - 1);
  };
  const size_t start = written;
  while (written - start < bytes) {
    // One draw of 40 settles both the separator and any extra: 0 to 2 choose the separator, 3 a
    // number in place of a word, 4 a link around the word, 5 an accented letter before it.
    const uint32_t pick = random() % 40;
    const std::string_view before = pick == 0 ? "\n\n" : pick == 1 ? ", " : pick == 2 ? ". " : " ";
    w.literals(before, pick == 1 || pick == 2 ? ContentKind::kPunctuation : ContentKind::kWhitespace, scale);
    written += before.size();
    if (pick == 3) {
      const std::string n = std::to_string(random() % 3000);
      w.literals(n, ContentKind::kDigits, scale);
      written += n.size();
      continue;
    }
    if (pick == 4) {
      w.literals("[[", ContentKind::kLinks, scale);
      written += 2;
    }
    if (pick == 5) {
      w.symbol("\xC3\xA9", SymbolForm::kEscape, scale * 12.0, 2, 0, ContentKind::kProse);
      written += 2;
    }
    const size_t r = rank();
    std::string word = words[r];
    const bool capital = random() % 9 == 0;
    if (capital) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    // Common words are one symbol of at least 1 bit, 8 on average before `scale`; rarer ones are
    // spelled out byte by byte.
    if (r < 1500) {
      w.symbol(word, SymbolForm::kWordCode, scale * (1.0 + code_bits(random)), r < 128 ? 1 : 2, capital ? 1 : 0,
               ContentKind::kProse);
    } else {
      w.literals(word, ContentKind::kProse, scale);
    }
    written += word.size();
    // Closes the link opened above in the same round; only a number leaves the round early, and
    // that is a different pick.
    if (pick == 4) {
      w.literals("]]", ContentKind::kLinks, scale);
      written += 2;
    }
  }
}

}  // namespace

SyntheticHeatMap make_synthetic_heat_map(size_t articles, size_t mean_bytes, bool against, uint32_t seed) {
  SyntheticHeatMap out;
  std::mt19937 random(seed);
  // Three syllables at most allow 15 + 225 + 3375 = 3615 spellings, so the 8000 entries are sure
  // to repeat, and one spelling can be coded both as a word and as literals.
  std::vector<std::string> words(8000);
  for (std::string& w : words) w = made_up_word(random);
  Writer w(out, random);
  size_t written = 0;
  const auto markup = [&](const std::string& s, ContentKind kind) {
    w.literals(s, kind, 0.3);
    written += s.size();
  };
  markup("<mediawiki>\n", ContentKind::kTags);
  HeatMap& map = out.map;
  for (size_t i = 0; i < articles; ++i) {
    HeatArticle a;
    a.title = i >= 1 && i <= kHostileTitles.size() ? kHostileTitles[i - 1] : "Article " + std::to_string(i);
    // The 2 skips the indentation, so the header starts at the "<" of the page tag.
    a.header_start = out.document.size() + 2;
    markup("  <page>\n    <title>" + a.title + "</title>\n    <id>" + std::to_string(i) + "</id>\n    <revision>\n      ",
           ContentKind::kPageHeaders);
    // The text starts at its opening tag, not after it, so `bytes` is never 0, even with an empty
    // body.
    a.start = out.document.size();
    a.header_bytes = a.start - a.header_start;
    markup("<text xml:space=\"preserve\">", ContentKind::kTags);
    // The model learns as it goes: the first few megabytes cost more.
    const double scale = 1.0 + 0.6 * std::exp(-static_cast<double>(out.document.size()) / 3e6);
    // These three costs leave out `scale`, so the figures the page's test looks for hold exactly
    // wherever the scale stands.
    if (i == 0) {
      w.literals("The word ", ContentKind::kProse, scale);
      w.symbol("remarkable", SymbolForm::kWordCode, 0.5, 2, 0, ContentKind::kProse);
      w.literals(" costs half a bit; ", ContentKind::kProse, scale);
      w.literals("'''", ContentKind::kTags, scale);
      w.symbol("Name", SymbolForm::kWordCode, 19.54, 2, 1, ContentKind::kProse);
      w.literals("''' is bold; ", ContentKind::kTags, scale);
      for (const char c : std::string("\xE2\x82\xAC"))
        w.symbol(std::string_view(&c, 1), SymbolForm::kLiteral, 40.0 / 3, 1, 0, ContentKind::kProse);
      w.literals(" costs 40 bits.\n", ContentKind::kProse, scale);
      // The writes above did not go through `markup`, so `written` has fallen behind and is set
      // afresh from the document.
      written = out.document.size();
    }
    // Most articles short, one in sixteen six times as long.
    std::uniform_int_distribution<size_t> length(mean_bytes / 4, mean_bytes * 7 / 4);
    body(w, random, words, length(random) * (random() % 16 == 0 ? 6 : 1), scale, written);
    markup("</text>", ContentKind::kTags);
    a.bytes = out.document.size() - a.start;
    markup("\n    </revision>\n  </page>\n", ContentKind::kTags);
    map.articles.push_back(std::move(a));
  }
  markup("</mediawiki>\n", ContentKind::kTags);

  map.document_bytes = out.document.size();
  // Fixed figures that the page's test looks up in the HTML.
  map.unplaced_bits = 1234.5;
  map.dictionary_bits = 98765.25;
  double total = 0.0;
  // Covers every byte, including the markup between articles, so these totals exceed the sum over
  // the articles.
  for (size_t b = 0; b < out.costs.size(); ++b) {
    total += out.costs[b];
    KindTotal& k = map.content_kinds[static_cast<size_t>(w.kinds[b])];
    ++k.bytes;
    k.bits += out.costs[b];
  }
  map.document_bits = total + map.unplaced_bits;
  for (HeatArticle& a : map.articles) {
    // Bytes before `start` count towards the header and the rest towards the text, while the
    // article's kinds take in both.
    for (uint64_t b = a.header_start; b < a.start + a.bytes; ++b) {
      const double c = out.costs[b];
      (b < a.start ? a.header_bits : a.bits) += c;
      KindTotal& k = a.kinds[static_cast<size_t>(w.kinds[b])];
      ++k.bytes;
      k.bits += c;
    }
  }
  // The neighbourhood: the articles starting within 2.5 MB either side.
  constexpr double kHalf = 2.5e6;
  // Articles lie in ascending order of `start`, so `lo` and `hi` only move forward. `lo` needs no
  // bound, as it stops at article i at the latest.
  for (size_t i = 0, lo = 0, hi = 0; i < map.articles.size(); ++i) {
    const double mid = static_cast<double>(map.articles[i].start);
    while (static_cast<double>(map.articles[lo].start) < mid - kHalf) ++lo;
    while (hi < map.articles.size() && static_cast<double>(map.articles[hi].start) <= mid + kHalf) ++hi;
    double bits = 0.0, bytes = 0.0;
    for (size_t j = lo; j < hi; ++j) bits += map.articles[j].bits, bytes += static_cast<double>(map.articles[j].bytes);
    map.articles[i].neighbourhood_bpb = bytes > 0 ? bits / bytes : 0.0;
    if (i % 64 != 0) continue;  // the sums are rough enough every 64 articles
    for (size_t j = i + 1; j < std::min(i + 64, map.articles.size()); ++j) map.articles[j].neighbourhood_bpb = map.articles[i].neighbourhood_bpb;
    // After article 0 has served articles 1 to 63, `i` becomes 63 and the loop's increment brings
    // it to 64.
    i = std::min(i + 63, map.articles.size() - 1);
  }
  std::vector<size_t> order;
  for (size_t i = 0; i < map.articles.size(); ++i)
    if (map.articles[i].bytes >= kFeaturedMinBytes) order.push_back(i);
  // Bits per byte above the neighbourhood's: 2.6 where the surroundings cost 2.1 ranks as 0.5.
  const auto relative = [&](size_t i) {
    const HeatArticle& a = map.articles[i];
    return a.bits / static_cast<double>(a.bytes) - a.neighbourhood_bpb;
  };
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return relative(x) > relative(y); });
  map.costliest.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(std::min(kFeaturedArticles, order.size())));
  // Read from the back, so the cheapest comes first. With few articles in `order`, one may stand
  // in both lists.
  map.cheapest.assign(order.rbegin(), order.rbegin() + static_cast<std::ptrdiff_t>(std::min(kFeaturedArticles, order.size())));
  map.raw_costliest = costliest_articles(map.articles, kFeaturedArticles, kFeaturedMinBytes);
  map.raw_cheapest = cheapest_articles(map.articles, kFeaturedArticles, kFeaturedMinBytes);

  // Comes last so that its draws disturb nothing before it: the rest of the map is the same with
  // or without `against`.
  if (against) {
    HeatAgainst o;
    o.costs = out.costs;
    o.unplaced_bits = 1000.0;
    std::uniform_real_distribution<double> factor(0.95, 1.05);
    for (size_t i = 0; i < map.articles.size(); ++i) {
      const HeatArticle& a = map.articles[i];
      // Halving a float loses nothing, which lets the page's test compare article 1's two totals
      // closely.
      const double f = i == 1 ? 0.5 : factor(random);
      double bits = 0.0, header = 0.0;
      for (uint64_t b = a.header_start; b < a.start + a.bytes; ++b) {
        o.costs[b] = static_cast<float>(o.costs[b] * f);
        (b < a.start ? header : bits) += o.costs[b];
      }
      o.article_bits.push_back(bits);
      o.article_header_bits.push_back(header);
    }
    double sum = 0.0;
    // Bytes outside the articles keep their first costs, and are counted here as well.
    for (const float c : o.costs) sum += c;
    o.document_bits = sum + o.unplaced_bits;
    map.against = std::move(o);
  }
  return out;
}

}  // namespace quire
