/*
 * Turns a restored document and the bits each of its bytes cost into the figures of a heat map.
 * restore_with_costs runs the decoding stages with a carrier that brings the second stream's costs
 * to the document's bytes. make_heat_map splits the document into articles, adds up bits per
 * article and content kind, averages each article's surroundings and ranks the articles.
 * add_against sums a second run's costs over those same articles, so it needs a finished map. The
 * rankings refer to articles by their index in one vector, which is in document order.
 */
#include "tools/heatmap/heat_map.h"

#include <algorithm>
#include <numeric>

#include "text/text_costs.h"
#include "text/text_stages.h"
#include "text/word_expander.h"
#include "tools/heatmap/costs_file.h"

namespace quire {

namespace {

constexpr std::string_view kTitleOpen = "<title>";
constexpr std::string_view kTitleClose = "</title>";
constexpr std::string_view kPageOpen = "<page>";

// take_document fills of_byte directly, with no renumbering, so both sides must use the same
// marker.
static_assert(kNoCarriedSymbol == kNoSymbol, "the carrier's numbers are the heat map's");

// Both ends are clamped to the costs at hand, so a stretch past the end adds nothing. The floats
// are added up in double, because the start value 0.0 is one.
double sum(std::span<const float> costs, uint64_t start, uint64_t bytes) {
  const auto first = costs.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(start, costs.size()));
  const auto last = costs.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(start + bytes, costs.size()));
  return std::accumulate(first, last, 0.0);
}

// Every position at which `literal` starts.
std::vector<size_t> positions_of(std::string_view document, std::string_view literal) {
  std::vector<size_t> found;
  for (size_t p = document.find(literal); p != std::string_view::npos; p = document.find(literal, p + 1))
    found.push_back(p);
  return found;
}

// The title of the page that holds a position: the last "<title>" before it,
// unless a "<page>" stands between. Asked for positions in increasing order.
class TitleFinder {
 public:
  // The list of pages is kept by reference and must outlive the finder.
  TitleFinder(std::string_view document, const std::vector<size_t>& pages)
      : document_(document), titles_(positions_of(document, kTitleOpen)), pages_(pages) {}

  // Both cursors only move forward, so all calls together pass over each list once. With pages at
  // 50 and 850 and a title at 100, position 870 gets no title: the page at 850 began after that
  // title.
  std::string title_before(size_t pos) {
    while (next_title_ < titles_.size() && titles_[next_title_] < pos) ++next_title_;
    while (next_page_ < pages_.size() && pages_[next_page_] < pos) ++next_page_;
    if (next_title_ == 0) return {};
    const size_t title = titles_[next_title_ - 1];
    if (next_page_ > 0 && pages_[next_page_ - 1] > title) return {};
    const size_t start = title + kTitleOpen.size();
    const size_t end = document_.find(kTitleClose, start);
    // A title that closes only after pos, or never (npos), counts as none.
    return end < pos ? std::string(document_.substr(start, end - start)) : std::string();
  }

 private:
  std::string_view document_;
  std::vector<size_t> titles_;
  const std::vector<size_t>& pages_;
  size_t next_title_ = 0, next_page_ = 0;
};

SymbolForm form_of(InputKind kind) {
  switch (kind) {
    case InputKind::kWordCode: return SymbolForm::kWordCode;
    case InputKind::kEscape: return SymbolForm::kEscape;
    case InputKind::kControl: return SymbolForm::kControl;
    case InputKind::kLiteral: break;
  }
  return SymbolForm::kLiteral;
}

// The carrier's symbols, as the heat map keeps them.
class SymbolList : public CarriedSymbols {
 public:
  SymbolList(std::vector<HeatSymbol>& symbols, size_t most) : symbols_(symbols) {
    symbols_.clear();
    symbols_.reserve(most);  // reserved, not touched: no copy as it grows
  }
  void symbol(double bits, uint32_t coded_bytes, InputKind kind, uint32_t carried) override {
    // The cap of 65,535 fits the 16-bit field; a larger value would otherwise wrap round to a
    // small one.
    symbols_.push_back({bits, coded_bytes, form_of(kind), static_cast<uint16_t>(std::min<uint32_t>(carried, UINT16_MAX))});
  }

 private:
  std::vector<HeatSymbol>& symbols_;
};

}  // namespace

// On success the model is gone and its memory with it; on an early failure it stays with the
// caller, and the outputs are not to be used.
Status restore_with_costs(const Layout& layout, std::unique_ptr<BitPredictor>& model, HeatRecorder& recorder,
                          std::string& document, std::vector<float>& costs, double& unplaced_bits,
                          HeatSymbols& symbols) {
  std::vector<uint8_t> dictionary;
  if (Status s = rebuild_dictionary(layout, model->history(), dictionary); !s.ok()) return s;
  SymbolList list(symbols.symbols, size_t{layout.expander_input_length} + 1);
  // The carrier's offset counts from the start of the second stream, so the first stream's length
  // is taken off: 1,300 with a first stream of 1,000 becomes 300.
  TextCostCarrier carrier(recorder.take_second_stream(), layout.expander_input_start - layout.first_stream_length,
                          layout.expander_input_length, &list);
  {
    // The inner block ends the expander's life before the document is copied, so the two are not
    // held in memory together.
    WordExpander expander;
    if (Status s = restore_text(layout, model->history(), dictionary, model->expansion_buffer(),
                                model->output_buffer(), expander, carrier);
        !s.ok())
      return s;
  }
  const std::span<const uint8_t> restored = model->output_buffer().first(layout.output_length);
  // This copy has to come before model.reset(), because restored is a view into the model's output
  // buffer. The model in turn goes before the document's costs are taken.
  document.assign(reinterpret_cast<const char*>(restored.data()), restored.size());
  model.reset();
  costs = carrier.take_document(layout.output_length, &symbols.of_byte);
  unplaced_bits = carrier.unplaced_bits();
  return {};
}

std::vector<HeatArticle> find_articles(std::string_view document, std::span<const float> costs) {
  std::vector<HeatArticle> articles;
  const std::vector<size_t> pages = positions_of(document, kPageOpen);
  TitleFinder titles(document, pages);
  size_t page = 0, previous_end = 0;
  for (const TextElement& e : text_elements(document)) {
    HeatArticle a;
    a.title = titles.title_before(e.start);
    a.start = e.start;
    a.bytes = e.end - e.start;
    a.bits = sum(costs, a.start, a.bytes);
    // The header: from the last "<page>" since the previous article, or from its end.
    while (page < pages.size() && pages[page] < e.start) ++page;
    // After an article that ends at 900, with "<page>" at 950 and the text at 1,200, the header is
    // 950 to 1,200. With no "<page>" from 900 on, it starts at 900. Starting no earlier than
    // previous_end keeps a byte from being counted for two articles.
    a.header_start = page > 0 && pages[page - 1] >= previous_end ? pages[page - 1] : previous_end;
    a.header_bytes = e.start - a.header_start;
    a.header_bits = sum(costs, a.header_start, a.header_bytes);
    articles.push_back(std::move(a));
    previous_end = e.end;
  }
  // A document without articles gets one untitled entry that spans all of it, so the list is never
  // empty.
  if (articles.empty()) {
    HeatArticle whole;
    whole.bytes = document.size();
    whole.bits = sum(costs, 0, document.size());
    articles.push_back(std::move(whole));
  }
  return articles;
}

namespace {

double bits_per_byte(const HeatArticle& a) { return a.bytes > 0 ? a.bits / static_cast<double>(a.bytes) : 0.0; }

// The mean bits per byte of kNeighbourhoodBytes of document centred on each
// article (fewer at the ends). The articles stand in document order, so the
// stretch only moves forward: one pass adds and drops each byte once.
void set_neighbourhoods(std::vector<HeatArticle>& articles, std::span<const float> costs) {
  const uint64_t n = costs.size();
  uint64_t lo = 0, hi = 0;
  double bits = 0.0;
  for (HeatArticle& a : articles) {
    // Were kNeighbourhoodBytes 1,000, an article centred on byte 300 of a long document would
    // average bytes 0 to 799. The article's own bytes are part of the mean.
    const uint64_t centre = std::min(a.start + a.bytes / 2, n);
    const uint64_t want_lo = centre > kNeighbourhoodBytes / 2 ? centre - kNeighbourhoodBytes / 2 : 0;
    const uint64_t want_hi = std::min(n, centre + kNeighbourhoodBytes / 2);
    // hi moves before lo, so a byte is added before it can be dropped, even when the stretch jumps
    // past everything it held.
    for (; hi < want_hi; ++hi) bits += costs[hi];
    for (; lo < want_lo; ++lo) bits -= costs[lo];
    // Adding and subtracting in turn can leave a rounding error just below zero, hence the floor.
    a.neighbourhood_bpb = hi > lo ? std::max(0.0, bits) / static_cast<double>(hi - lo) : 0.0;
  }
}

// Adds to what totals already holds, which lets make_heat_map call it twice for an article, once
// for the header and once for the text.
void add_kinds(KindTotals& totals, std::span<const ContentKind> kinds, std::span<const float> costs, uint64_t start,
               uint64_t bytes) {
  const uint64_t end = std::min<uint64_t>(start + bytes, kinds.size());
  for (uint64_t i = start; i < end; ++i) {
    KindTotal& t = totals[static_cast<size_t>(kinds[i])];
    t.bytes += 1;
    // A byte without a cost still counts in bytes, with 0 bits.
    t.bits += i < costs.size() ? costs[i] : 0.0f;
  }
}

}  // namespace

HeatMap make_heat_map(std::string_view document, std::span<const float> costs, double dictionary_bits,
                      double unplaced_bits, HeatSymbols symbols) {
  HeatMap map;
  map.document_bytes = document.size();
  // Unplaced bits belong to no document byte, so the sum misses them. The articles' bits therefore
  // need not add up to this total.
  map.document_bits = sum(costs, 0, costs.size()) + unplaced_bits;
  map.dictionary_bits = dictionary_bits;
  map.unplaced_bits = unplaced_bits;
  map.articles = find_articles(document, costs);
  {
    const std::vector<ContentKind> kinds = classify_content(document);
    add_kinds(map.content_kinds, kinds, costs, 0, kinds.size());
    for (HeatArticle& a : map.articles) {
      add_kinds(a.kinds, kinds, costs, a.header_start, a.header_bytes);
      add_kinds(a.kinds, kinds, costs, a.start, a.bytes);
    }
  }
  // Has to come before the rankings against the neighbourhood, which read neighbourhood_bpb.
  set_neighbourhoods(map.articles, costs);
  map.symbols = std::move(symbols);
  map.costliest = costliest_against_neighbourhood(map.articles, kFeaturedArticles, kFeaturedMinBytes);
  map.cheapest = cheapest_against_neighbourhood(map.articles, kFeaturedArticles, kFeaturedMinBytes);
  map.raw_costliest = costliest_articles(map.articles, kFeaturedArticles, kFeaturedMinBytes);
  map.raw_cheapest = cheapest_articles(map.articles, kFeaturedArticles, kFeaturedMinBytes);
  return map;
}

// The other run must be of the same document, since its costs are summed at the offsets of map's
// articles. Entry i of article_bits and of article_header_bits belongs to map.articles[i].
void add_against(HeatMap& map, CostsFile other) {
  HeatAgainst against;
  against.costs = std::move(other.costs);
  against.document_bits = other.header.document_bits;
  against.unplaced_bits = other.header.unplaced_bits;
  against.article_bits.reserve(map.articles.size());
  against.article_header_bits.reserve(map.articles.size());
  for (const HeatArticle& a : map.articles) {
    against.article_bits.push_back(sum(against.costs, a.start, a.bytes));
    against.article_header_bits.push_back(sum(against.costs, a.header_start, a.header_bytes));
  }
  map.against = std::move(against);
}

namespace {

// The n articles of at least min_bytes that come first by `key` under
// `better`; ties go to the earlier article, so that the ranking is the same
// on every run.
template <class Key, class Better>
std::vector<size_t> ranked(const std::vector<HeatArticle>& articles, size_t n, uint64_t min_bytes, Key key,
                           Better better) {
  std::vector<size_t> order;
  for (size_t i = 0; i < articles.size(); ++i)
    if (articles[i].bytes >= min_bytes) order.push_back(i);
  n = std::min(n, order.size());
  // Puts only the first n places in order. Bits per byte of 2.0, 3.0 and 3.0 with n = 2 under
  // kHigher give the indices 1, 2. As n is cut to the number of candidates, too few long articles
  // make a shorter list.
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n), order.end(),
                    [&](size_t a, size_t b) {
                      const double ra = key(articles[a]), rb = key(articles[b]);
                      return better(ra, rb) || (ra == rb && a < b);
                    });
  order.resize(n);
  return order;
}

// Positive when the article cost more per byte than its surroundings. One at 2.5 in a stretch
// averaging 2.0 scores 0.5 and under kHigher comes before one at 3.0 amid 3.2, which the plain
// ranking puts first.
double against_neighbourhood(const HeatArticle& a) { return bits_per_byte(a) - a.neighbourhood_bpb; }
// Both comparisons are strict, as the sort needs: with >= two equal keys would each come before
// the other.
constexpr auto kHigher = [](double a, double b) { return a > b; };
constexpr auto kLower = [](double a, double b) { return a < b; };

}  // namespace

std::vector<size_t> costliest_articles(const std::vector<HeatArticle>& articles, size_t n, uint64_t min_bytes) {
  return ranked(articles, n, min_bytes, bits_per_byte, kHigher);
}

std::vector<size_t> cheapest_articles(const std::vector<HeatArticle>& articles, size_t n, uint64_t min_bytes) {
  return ranked(articles, n, min_bytes, bits_per_byte, kLower);
}

std::vector<size_t> costliest_against_neighbourhood(const std::vector<HeatArticle>& articles, size_t n,
                                                    uint64_t min_bytes) {
  return ranked(articles, n, min_bytes, against_neighbourhood, kHigher);
}

std::vector<size_t> cheapest_against_neighbourhood(const std::vector<HeatArticle>& articles, size_t n,
                                                   uint64_t min_bytes) {
  // The most negative difference comes first, so an article dear in itself can still rank here if
  // the text around it is dearer.
  return ranked(articles, n, min_bytes, against_neighbourhood, kLower);
}

}  // namespace quire
