#pragma once
// Where the bits go in the restored document: the cost of every document
// byte (carried there from the coded bytes by the text stages), the
// articles the document's markup delimits, and their ranking.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/layout.h"
#include "format/status.h"
#include "predictor/bit_predictor.h"
#include "tools/costmap/cost_map.h"
#include "tools/heatmap/heat_symbols.h"

namespace quire {

// Wraps the model for decode_streams: sums the first stream's bits and keeps
// the cost of every second-stream byte (as float: the document's costs are
// hundreds of megabytes at the fixed layout).
class HeatRecorder {
 public:
  HeatRecorder(BitPredictor& model, uint32_t second_length)
      : model_(model), table_(bit_cost_table()), second_(second_length, 0.0f) {}

  int probability() const { return model_.probability(); }
  void start_stream() {
    model_.start_stream();
    ++stream_;
  }
  void reset_mixer_weights() { model_.reset_mixer_weights(); }
  void update(int bit) {
    byte_cost_ += table_.cost[bit][model_.probability()];
    if (++bits_ == 8) {
      if (stream_ == 0) first_bits_ += byte_cost_;
      else if (bytes_ < second_.size()) second_[bytes_++] = static_cast<float>(byte_cost_);
      byte_cost_ = 0.0;
      bits_ = 0;
    }
    model_.update(bit);
  }

  double first_stream_bits() const { return first_bits_; }
  std::vector<float> take_second_stream() { return std::move(second_); }

 private:
  BitPredictor& model_;
  const BitCostTable& table_;
  std::vector<float> second_;
  size_t bytes_ = 0;
  int stream_ = -1;
  int bits_ = 0;
  double byte_cost_ = 0.0;
  double first_bits_ = 0.0;
};

// After the decode: runs the text stages on the model's streams with the
// recorder's costs carried into the document, which it copies to `document`;
// `costs` gets the cost of each of its bytes and `symbols` the coded symbol
// that wrote each. Releases the model once the document is out of its
// buffers, before the per-byte figures take their memory. Fails as the
// restore would.
Status restore_with_costs(const Layout& layout, std::unique_ptr<BitPredictor>& model, HeatRecorder& recorder,
                          std::string& document, std::vector<float>& costs, double& unplaced_bits,
                          HeatSymbols& symbols);

struct HeatArticle {
  std::string title;  // the page's title, or empty
  uint64_t start = 0;
  uint64_t bytes = 0;
  double bits = 0.0;
  // The page header before the text element: from the article's "<page>"
  // (or the previous article's end, when there is none) up to its "<text".
  uint64_t header_start = 0;
  uint64_t header_bytes = 0;
  double header_bits = 0.0;
  KindTotals kinds{};  // the text element's and the header's bytes (as page headers) together
  double neighbourhood_bpb = 0.0;  // mean bits per byte of the document within kNeighbourhoodBytes around it
};

// Each text element of the document (from "<text" to the end of its
// "</text>", or of the document), with the title of its page where the page
// has one; a document without text elements is one article.
std::vector<HeatArticle> find_articles(std::string_view document, std::span<const float> costs);

// Another run's costs of the same document, from its costs file.
struct HeatAgainst {
  std::vector<float> costs;  // per document byte, the other file's
  double document_bits = 0.0;
  double unplaced_bits = 0.0;
  std::vector<double> article_bits;         // in the order of HeatMap::articles
  std::vector<double> article_header_bits;  // likewise
};

struct HeatMap {
  uint64_t document_bytes = 0;
  double document_bits = 0.0;    // the second stream's: the document's bytes' and the unplaced ones
  double dictionary_bits = 0.0;  // the first stream's
  double unplaced_bits = 0.0;    // of coded bytes whose text reaches no byte of the document
  std::vector<HeatArticle> articles;
  KindTotals content_kinds{};  // the whole document: every placed byte in exactly one kind
  HeatSymbols symbols;
  // Articles of at least kFeaturedMinBytes, kFeaturedArticles of each, in
  // the order the lists show them: by bits per byte less the article's
  // neighbourhood_bpb, and (raw_) by bits per byte alone.
  std::vector<size_t> costliest, cheapest;
  std::vector<size_t> raw_costliest, raw_cheapest;
  std::optional<HeatAgainst> against;  // set by add_against
};

// The stretch of document around an article that its ranking compares it with.
inline constexpr uint64_t kNeighbourhoodBytes = 5'000'000;

// Everything but `against`.
HeatMap make_heat_map(std::string_view document, std::span<const float> costs, double dictionary_bits,
                      double unplaced_bits, HeatSymbols symbols = {});

struct CostsFile;
// Fills map.against from another run's costs of the same document (checked
// against it by check_same_document); takes the file's costs over.
void add_against(HeatMap& map, CostsFile other);

// Articles of at least min_bytes by bits per byte: the n costliest, costliest
// first, and the n cheapest, cheapest first.
inline constexpr size_t kFeaturedArticles = 100;
inline constexpr uint64_t kFeaturedMinBytes = 1000;
std::vector<size_t> costliest_articles(const std::vector<HeatArticle>& articles, size_t n, uint64_t min_bytes);
std::vector<size_t> cheapest_articles(const std::vector<HeatArticle>& articles, size_t n, uint64_t min_bytes);
// The same by bits per byte less neighbourhood_bpb.
std::vector<size_t> costliest_against_neighbourhood(const std::vector<HeatArticle>& articles, size_t n,
                                                    uint64_t min_bytes);
std::vector<size_t> cheapest_against_neighbourhood(const std::vector<HeatArticle>& articles, size_t n,
                                                   uint64_t min_bytes);

}  // namespace quire
