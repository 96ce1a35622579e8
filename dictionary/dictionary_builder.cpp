#include "dictionary/dictionary_builder.h"

#include <algorithm>
#include <cstring>

#include "dictionary/suffix_rules.h"

namespace quire {

namespace {

constexpr uint8_t kCR = 13;
constexpr uint8_t kLF = 10;
constexpr uint8_t kWordEndMark = '#';

// Whether the window at a is smaller than the one at b, unsigned byte by
// byte. Stops at the first difference (memcmp may read whole windows), eight
// bytes at a time while they agree.
bool window_less(const uint8_t* a, const uint8_t* b) {
  size_t i = 0;
  for (; i + 8 <= DictionaryBuilder::kWindowBytes; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) break;
  }
  for (; i < DictionaryBuilder::kWindowBytes; ++i) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return false;
}

// Stable sort of offsets into `padded` by the kWindowBytes bytes from each.
void sort_by_window(std::vector<int32_t>& starts, const std::vector<uint8_t>& padded) {
  const uint8_t* base = padded.data();
  std::stable_sort(starts.begin(), starts.end(),
                   [base](int32_t a, int32_t b) { return window_less(base + a, base + b); });
}

void append(std::vector<uint8_t>& out, const uint8_t* bytes, size_t length) {
  out.insert(out.end(), bytes, bytes + length);
}

}  // namespace

DictionarySections DictionarySections::from_layout(const Layout& layout) {
  return {layout.head_section_end, layout.word_section_start, layout.word_section_end,
          layout.first_stream_length};
}

Status DictionarySections::check() const {
  if (word_start > word_end || word_end >= stream_length || head_end >= stream_length) {
    return Status::invalid("the dictionary sections do not fit in the first stream");
  }
  return {};
}

DictionaryBuilder::DictionaryBuilder(const DictionarySections& sections)
    : sections_(sections), word_length_(sections.word_end - sections.word_start + 1) {}

std::vector<uint8_t> DictionaryBuilder::build(const uint8_t* stream) {
  reverse_copy(stream);
  split();
  sort_words();
  apply_suffix_rules();
  return assemble_file(stream);
}

void DictionaryBuilder::reverse_copy(const uint8_t* stream) {
  // The padding keeps every window of kWindowBytes from a word start inside the buffer.
  work_copy_.assign(size_t{word_length_} + kWindowBytes - 1, 0);
  for (uint32_t k = 0; k < word_length_; ++k) work_copy_[k] = stream[sections_.word_end - k];
}

void DictionaryBuilder::split() {
  word_starts_.clear();
  // The last byte is never examined: it may begin a word but never ends one.
  for (uint32_t k = 0; k + 1 < word_length_; ++k) {
    if (work_copy_[k] == kCR) word_starts_.push_back(static_cast<int32_t>(k + 1));
    if (work_copy_[k] <= kCR) work_copy_[k] = 0;
  }
}

void DictionaryBuilder::sort_words() {
  for (auto& group : groups_) group.clear();
  groups_[0] = word_starts_;
  sort_by_window(groups_[0], work_copy_);
}

std::string_view DictionaryBuilder::reversed_word(int32_t start) const {
  const auto* begin = reinterpret_cast<const char*>(work_copy_.data() + start);
  return {begin, std::strlen(begin)};  // the zero padding ends every word
}

bool DictionaryBuilder::candidate_matches(int32_t start, std::string_view pattern) const {
  const uint8_t* word = work_copy_.data() + start;
  for (size_t j = 0; j < pattern.size(); ++j) {
    if (word[j] == 0) return j + 1 == pattern.size() && pattern[j] == kWordEndMark;
    if (word[j] != static_cast<uint8_t>(pattern[j])) return false;
  }
  return true;
}

void DictionaryBuilder::apply_rule(std::string_view pattern, int source, int target) {
  std::vector<int32_t>& from = groups_[source];
  std::vector<int32_t> moved;
  size_t kept = 0;
  const auto first = pattern.empty() ? 0 : static_cast<uint8_t>(pattern[0]);
  for (const int32_t start : from) {
    // Most words fail on their first byte; a word's first byte is 0 only when it is empty.
    const uint8_t head = work_copy_[start];
    if ((pattern.empty() || head == first || head == 0) && candidate_matches(start, pattern)) {
      moved.push_back(start);
    } else {
      from[kept++] = start;
    }
  }
  from.resize(kept);
  groups_[target].insert(groups_[target].end(), moved.begin(), moved.end());
}

void DictionaryBuilder::apply_suffix_rules() {
  for (const SuffixRule& rule : suffix_rule_table) {
    apply_rule(rule.pattern, rule.source_group(), rule.target_group());
  }
}

GroupBlock DictionaryBuilder::group_block(int group) const {
  GroupBlock block;
  const std::vector<int32_t>& entries = groups_[group];
  block.line_starts.reserve(entries.size());
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const std::string_view word = reversed_word(*it);
    block.line_starts.push_back(static_cast<uint32_t>(block.bytes.size()));
    block.bytes.insert(block.bytes.end(), word.rbegin(), word.rend());
    block.bytes.push_back(kCR);
    block.bytes.push_back(kLF);
  }
  return block;
}

std::vector<uint8_t> DictionaryBuilder::resort_block(const GroupBlock& block) {
  std::vector<uint8_t> padded(block.bytes.size() + kWindowBytes - 1, 0);
  std::copy(block.bytes.begin(), block.bytes.end(), padded.begin());
  std::vector<int32_t> lines(block.line_starts.begin(), block.line_starts.end());
  sort_by_window(lines, padded);

  std::vector<uint8_t> sorted;
  sorted.reserve(block.bytes.size());
  for (const int32_t start : lines) {
    // Every line ends with the CR written by group_block, so the search stays in the block.
    const uint8_t* line = padded.data() + start;
    const auto* cr = static_cast<const uint8_t*>(std::memchr(line, kCR, block.bytes.size() - start));
    append(sorted, line, static_cast<size_t>(cr - line));
    sorted.push_back(kCR);
    sorted.push_back(kLF);
  }
  return sorted;
}

std::vector<uint8_t> DictionaryBuilder::assemble_file(const uint8_t* stream) const {
  std::vector<uint8_t> file;
  append(file, stream + 1, sections_.head_end);
  for (const int g : {7, 6, 5}) {
    const GroupBlock block = group_block(g);
    append(file, block.bytes.data(), block.bytes.size());
  }
  append(file, stream + sections_.word_end + 1, sections_.stream_length - sections_.word_end - 1);
  const std::vector<uint8_t> block0 = resort_block(group_block(0));
  append(file, block0.data(), block0.size());
  for (const int g : {4, 3, 2, 1}) {
    const GroupBlock block = group_block(g);
    append(file, block.bytes.data(), block.bytes.size());
  }
  return file;
}

}  // namespace quire
