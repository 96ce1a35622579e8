#include "tools/heatmap/heat_map.h"

#include <algorithm>
#include <numeric>

#include "text/text_costs.h"
#include "text/text_stages.h"
#include "text/word_expander.h"
#include "tools/heatmap/costs_file.h"

namespace quire {

namespace {

constexpr std::string_view kTextOpen = "<text";
constexpr std::string_view kTextClose = "</text>";
constexpr std::string_view kTitleOpen = "<title>";
constexpr std::string_view kTitleClose = "</title>";
constexpr std::string_view kPageOpen = "<page>";

double sum(std::span<const float> costs, uint64_t start, uint64_t bytes) {
  const auto first = costs.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(start, costs.size()));
  const auto last = costs.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(start + bytes, costs.size()));
  return std::accumulate(first, last, 0.0);
}

// Whether "<text" at `pos` opens a text element (and is not a longer name).
bool opens_text(std::string_view document, size_t pos) {
  const size_t after = pos + kTextOpen.size();
  if (after >= document.size()) return after == document.size();
  const char c = document[after];
  return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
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
  explicit TitleFinder(std::string_view document)
      : document_(document), titles_(positions_of(document, kTitleOpen)), pages_(positions_of(document, kPageOpen)) {}

  std::string title_before(size_t pos) {
    while (next_title_ < titles_.size() && titles_[next_title_] < pos) ++next_title_;
    while (next_page_ < pages_.size() && pages_[next_page_] < pos) ++next_page_;
    if (next_title_ == 0) return {};
    const size_t title = titles_[next_title_ - 1];
    if (next_page_ > 0 && pages_[next_page_ - 1] > title) return {};
    const size_t start = title + kTitleOpen.size();
    const size_t end = document_.find(kTitleClose, start);
    return end < pos ? std::string(document_.substr(start, end - start)) : std::string();
  }

 private:
  std::string_view document_;
  std::vector<size_t> titles_, pages_;
  size_t next_title_ = 0, next_page_ = 0;
};

}  // namespace

Status restore_with_costs(const Layout& layout, BitPredictor& model, HeatRecorder& recorder,
                          std::vector<float>& costs, double& unplaced_bits, HeatSymbols& symbols) {
  symbols = {};
  std::vector<uint8_t> dictionary;
  if (Status s = rebuild_dictionary(layout, model.history(), dictionary); !s.ok()) return s;
  const std::span<uint8_t> expansion = model.expansion_buffer();
  TextCostCarrier carrier(recorder.take_second_stream(), layout.expander_input_start - layout.first_stream_length,
                          layout.expander_input_length, expansion.size());
  WordExpander expander;
  if (Status s = restore_text(layout, model.history(), dictionary, expansion, model.output_buffer(), expander, carrier);
      !s.ok())
    return s;
  costs = carrier.take_document(layout.output_length);
  unplaced_bits = carrier.unplaced_bits();
  return {};
}

std::vector<HeatArticle> find_articles(std::string_view document, std::span<const float> costs) {
  std::vector<HeatArticle> articles;
  TitleFinder titles(document);
  for (size_t pos = document.find(kTextOpen); pos != std::string_view::npos; pos = document.find(kTextOpen, pos)) {
    if (!opens_text(document, pos)) {
      pos += kTextOpen.size();
      continue;
    }
    const size_t tag_end = document.find('>', pos);
    size_t end = document.size();
    if (tag_end != std::string_view::npos && document[tag_end - 1] == '/') {
      end = tag_end + 1;  // an empty element
    } else if (const size_t close = document.find(kTextClose, pos); close != std::string_view::npos) {
      end = close + kTextClose.size();
    }
    HeatArticle a;
    a.title = titles.title_before(pos);
    a.start = pos;
    a.bytes = end - pos;
    a.bits = sum(costs, a.start, a.bytes);
    articles.push_back(std::move(a));
    pos = end;
  }
  if (articles.empty()) articles.push_back({"", 0, document.size(), sum(costs, 0, document.size())});
  return articles;
}

HeatMap make_heat_map(std::string_view document, std::span<const float> costs, double dictionary_bits,
                      double unplaced_bits, HeatSymbols symbols) {
  HeatMap map;
  map.document_bytes = document.size();
  map.document_bits = sum(costs, 0, costs.size()) + unplaced_bits;
  map.dictionary_bits = dictionary_bits;
  map.unplaced_bits = unplaced_bits;
  map.articles = find_articles(document, costs);
  map.symbols = std::move(symbols);
  map.costliest = costliest_against_neighbourhood(map.articles, kFeaturedArticles, kFeaturedMinBytes);
  map.cheapest = cheapest_against_neighbourhood(map.articles, kFeaturedArticles, kFeaturedMinBytes);
  map.raw_costliest = costliest_articles(map.articles, kFeaturedArticles, kFeaturedMinBytes);
  map.raw_cheapest = cheapest_articles(map.articles, kFeaturedArticles, kFeaturedMinBytes);
  return map;
}

void add_against(HeatMap&, const CostsFile&) {}

namespace {

double bits_per_byte(const HeatArticle& a) { return a.bytes > 0 ? a.bits / static_cast<double>(a.bytes) : 0.0; }

template <class Better>
std::vector<size_t> ranked(const std::vector<HeatArticle>& articles, size_t n, uint64_t min_bytes, Better better) {
  std::vector<size_t> order;
  for (size_t i = 0; i < articles.size(); ++i)
    if (articles[i].bytes >= min_bytes) order.push_back(i);
  n = std::min(n, order.size());
  // Ties go to the earlier article, so that the ranking is the same on every run.
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n), order.end(),
                    [&](size_t a, size_t b) {
                      const double ra = bits_per_byte(articles[a]), rb = bits_per_byte(articles[b]);
                      return better(ra, rb) || (ra == rb && a < b);
                    });
  order.resize(n);
  return order;
}

}  // namespace

std::vector<size_t> costliest_articles(const std::vector<HeatArticle>& articles, size_t n, uint64_t min_bytes) {
  return ranked(articles, n, min_bytes, [](double a, double b) { return a > b; });
}

std::vector<size_t> cheapest_articles(const std::vector<HeatArticle>& articles, size_t n, uint64_t min_bytes) {
  return ranked(articles, n, min_bytes, [](double a, double b) { return a < b; });
}

std::vector<size_t> costliest_against_neighbourhood(const std::vector<HeatArticle>& articles, size_t n,
                                                    uint64_t min_bytes) {
  return costliest_articles(articles, n, min_bytes);
}

std::vector<size_t> cheapest_against_neighbourhood(const std::vector<HeatArticle>& articles, size_t n,
                                                   uint64_t min_bytes) {
  return cheapest_articles(articles, n, min_bytes);
}

}  // namespace quire
