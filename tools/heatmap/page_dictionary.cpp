/*
 * Builds a buffer of at most `size` bytes from a document: words of ASCII letters that occur more
 * than once, then the start of its first page up to the "<text". Words are ranked by count times
 * length, and the best that fit are written in reverse, so the highest score ends up next to the
 * header.
 */
#include "tools/heatmap/page_dictionary.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace quire {

namespace {

constexpr size_t kMinWord = 4;
constexpr size_t kMaxHeader = 1024;

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string_view first_header(std::string_view document) {
  const size_t page = document.find("<page>");
  if (page == std::string_view::npos) return {};
  const size_t text = document.find("<text", page);
  if (text == std::string_view::npos) return {};
  return document.substr(page, std::min(text - page, kMaxHeader));
}

}  // namespace

std::vector<uint8_t> page_dictionary(std::string_view document, size_t size) {
  std::unordered_map<std::string_view, uint64_t> counts;
  for (size_t i = 0; i < document.size();) {
    if (!is_letter(document[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < document.size() && is_letter(document[end])) ++end;
    if (end - i >= kMinWord) ++counts[document.substr(i, end - i)];
    i = end;
  }
  struct Word {
    std::string_view text;
    uint64_t score;
  };
  std::vector<Word> words;
  words.reserve(counts.size());
  for (const auto& [text, count] : counts)
    if (count > 1) words.push_back({text, count * text.size()});
  // Ties go by the words' bytes, so that the page is the same on every run.
  const auto better = [](const Word& a, const Word& b) { return a.score != b.score ? a.score > b.score : a.text < b.text; };
  std::sort(words.begin(), words.end(), better);

  // Cutting the header to `size` first keeps the subtraction below from wrapping around.
  const std::string_view header = first_header(document).substr(0, size);
  // Each word costs one extra byte for its space. Taking stops at the first word that does not
  // fit, even if a later one would: with 10 bytes of room, "alpha" leaves 4 and "beta" needs 5.
  size_t room = size - header.size(), taken = 0;
  while (taken < words.size() && words[taken].text.size() + 1 <= room) room -= words[taken++].text.size() + 1;
  std::vector<uint8_t> out;
  out.reserve(size);
  for (size_t k = taken; k-- > 0;) {
    out.push_back(' ');
    out.insert(out.end(), words[k].text.begin(), words[k].text.end());
  }
  out.insert(out.end(), header.begin(), header.end());
  return out;
}

}  // namespace quire
