// Writes the page of a made-up heat map and its document, for the browser
// check and for timing the page at the full layout's size:
//   heat_page_sample PAGE DOCUMENT ARTICLES MEAN_BYTES [--against]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/helpers/synthetic_heat_map.h"
#include "tools/heatmap/heat_page.h"

int main(int argc, char** argv) {
  if (argc != 5 && !(argc == 6 && std::strcmp(argv[5], "--against") == 0)) {
    std::fprintf(stderr, "usage: heat_page_sample PAGE DOCUMENT ARTICLES MEAN_BYTES [--against]\n");
    return 2;
  }
  const quire::SyntheticHeatMap sample = quire::make_synthetic_heat_map(
      std::strtoul(argv[3], nullptr, 10), std::strtoul(argv[4], nullptr, 10), argc == 6);
  const quire::HeatPage page = quire::render_heat_page(sample.map, sample.document, sample.costs);
  std::ofstream(argv[1], std::ios::binary).write(page.html.data(), static_cast<std::streamsize>(page.html.size()));
  std::ofstream(argv[2], std::ios::binary)
      .write(sample.document.data(), static_cast<std::streamsize>(sample.document.size()));
  std::printf("%zu articles, %zu document bytes, %zu symbols, page %zu bytes\n", sample.map.articles.size(),
              sample.document.size(), sample.map.symbols.symbols.size(), page.html.size());
  return 0;
}
