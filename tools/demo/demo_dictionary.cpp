#include "tools/demo/demo_dictionary.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "dictionary/dictionary_builder.h"
#include "text/text_stages.h"
#include "text/word_expander.h"
#include "tools/demo/demo_random.h"

namespace quire {

namespace {

// Exactly the 31 bytes the loader skips.
constexpr std::string_view kLabelLine = "[synthetic demo word list v1]\r\n";
static_assert(kLabelLine.size() == WordExpander::kSkippedBytes);

constexpr size_t kLineOverhead = 2;  // CR LF
constexpr size_t kLongestWord = 127;  // one expanded word must fit the expander's output
// Words read from the file, kept below the loader's limit with a margin.
constexpr size_t kMostWords = WordExpander::kMaxWords - 400;
constexpr size_t kFinishingWords = 8;  // words a section may need to end exactly

// Picks candidate words for a section of exactly `capacity` bytes of lines.
class SectionFiller {
 public:
  SectionFiller(const std::vector<RankedWord>& ranked, std::vector<bool>& used)
      : ranked_(ranked), used_(used) {}

  // Takes words in the order given while they fit, keeping enough room to
  // land exactly on the capacity with a few words of chosen lengths.
  // With a word limit, words shorter than the mean length still needed are
  // passed over.
  Status fill(const std::vector<size_t>& order, size_t capacity, std::vector<size_t>& taken,
              size_t max_words = SIZE_MAX) {
    size_t left = capacity;
    size_t budget = max_words;
    for (const size_t i : order) {
      if (left < 40) break;
      const size_t line = ranked_[i].text.size() + kLineOverhead;
      if (used_[i] || line + 20 > left || ranked_[i].text.size() > kLongestWord) continue;
      if (max_words != SIZE_MAX && (budget <= kFinishingWords || line * (budget - kFinishingWords) < left)) continue;
      take(i, taken);
      left -= line;
      --budget;
    }
    while (left > 14) {
      if (Status s = take_length(order, std::min<size_t>(12, left - 5) - kLineOverhead, taken); !s.ok()) return s;
      left -= std::min<size_t>(12, left - 5);
    }
    if (left == 0) return {};
    if (left < 3) return Status::invalid("a dictionary section cannot be filled exactly");
    return take_length(order, left - kLineOverhead, taken);
  }

 private:
  void take(size_t i, std::vector<size_t>& taken) {
    used_[i] = true;
    taken.push_back(i);
  }
  Status take_length(const std::vector<size_t>& order, size_t length, std::vector<size_t>& taken) {
    for (const size_t i : order) {
      if (!used_[i] && ranked_[i].text.size() == length) {
        take(i, taken);
        return {};
      }
    }
    return Status::invalid("no unused word of length " + std::to_string(length) + " for a dictionary section");
  }

  const std::vector<RankedWord>& ranked_;
  std::vector<bool>& used_;
};

void write_lines(const std::vector<RankedWord>& ranked, const std::vector<size_t>& words,
                 std::vector<uint8_t>& stream, size_t pos) {
  for (const size_t i : words) {
    const std::string& w = ranked[i].text;
    std::copy(w.begin(), w.end(), stream.begin() + static_cast<ptrdiff_t>(pos));
    pos += w.size();
    stream[pos++] = '\r';
    stream[pos++] = '\n';
  }
}

// The groups with limited room must not outgrow it.
Status check_group_room(const DictionarySections& sections, const std::vector<uint8_t>& stream,
                        DemoDictionary& dictionary) {
  DictionaryBuilder builder(sections);
  builder.reverse_copy(stream.data());
  builder.split();
  builder.sort_words();
  builder.apply_suffix_rules();
  const size_t room = builder.word_starts().size() / 4;
  size_t largest = 0;
  for (int g = 1; g <= 6; ++g) largest = std::max(largest, builder.word_group(g).size());
  dictionary.largest_limited_group = static_cast<uint32_t>(largest);
  dictionary.limited_group_room = static_cast<uint32_t>(room);
  if (largest > room) return Status::invalid("a word group outgrows its room");
  return {};
}

}  // namespace

Status build_demo_dictionary(const Layout& layout, const std::vector<RankedWord>& ranked, uint64_t seed,
                             DemoDictionary& dictionary) {
  const DictionarySections sections = DictionarySections::from_layout(layout);
  if (Status s = sections.check(); !s.ok()) return s;
  // The head's last line ends at the word section's second byte, so the
  // word section's first full line is the first word it holds.
  if (sections.word_start + 1 != sections.head_end || sections.head_end < 200) {
    return Status::invalid("the demo needs the word section to begin at the head's closing CR LF");
  }
  const size_t head_capacity = sections.head_end - kLabelLine.size();
  const size_t middle_capacity = sections.word_end - sections.head_end;
  const size_t tail_capacity = sections.stream_length - 1 - sections.word_end;

  std::vector<bool> used(ranked.size(), false);
  SectionFiller filler(ranked, used);
  std::vector<size_t> by_rank(ranked.size());
  for (size_t i = 0; i < ranked.size(); ++i) by_rank[i] = i;

  // Words 1 to 5 take three-byte codes: give those numbers to rare words.
  std::vector<size_t> head, middle, tail;
  for (size_t i = ranked.size(); i-- > 0 && head.size() < 5;) {
    if (ranked[i].text.size() > 2) {
      used[i] = true;
      head.push_back(i);
    }
  }
  size_t head_used = 0;
  for (const size_t i : head) head_used += ranked[i].text.size() + kLineOverhead;
  if (Status s = filler.fill(by_rank, head_capacity - head_used, head); !s.ok()) return s;

  std::vector<size_t> names_first;
  for (size_t i = 0; i < ranked.size(); ++i) if (ranked[i].proper) names_first.push_back(i);
  for (size_t i = 0; i < ranked.size(); ++i) if (!ranked[i].proper) names_first.push_back(i);
  if (Status s = filler.fill(names_first, tail_capacity, tail); !s.ok()) return s;
  if (head.size() + tail.size() + kFinishingWords >= kMostWords) {
    return Status::invalid("the dictionary material holds too many words");
  }
  if (Status s = filler.fill(by_rank, middle_capacity, middle, kMostWords - head.size() - tail.size()); !s.ok()) {
    return s;
  }
  DemoRandom random(seed ^ 0x64696374696F6E61ull);
  random.shuffle(middle);

  std::vector<uint8_t>& s = dictionary.first_stream;
  s.assign(layout.first_stream_length, 0);
  std::copy(kLabelLine.begin(), kLabelLine.end(), s.begin() + 1);
  write_lines(ranked, head, s, 1 + kLabelLine.size());
  write_lines(ranked, middle, s, sections.head_end + 1);
  write_lines(ranked, tail, s, sections.word_end + 1);
  dictionary.head_words = static_cast<uint32_t>(head.size());
  dictionary.middle_words = static_cast<uint32_t>(middle.size());
  dictionary.tail_words = static_cast<uint32_t>(tail.size());

  if (Status room = check_group_room(sections, s, dictionary); !room.ok()) return room;
  if (Status rebuilt = rebuild_dictionary(layout, s.data(), dictionary.file); !rebuilt.ok()) return rebuilt;
  WordExpander expander;
  if (Status loaded = expander.load_dictionary(dictionary.file); !loaded.ok()) return loaded;
  dictionary.word_count = expander.word_count();
  dictionary.codes.clear();
  dictionary.codes.reserve(static_cast<size_t>(dictionary.word_count));
  for (int32_t n = 1; n <= dictionary.word_count; ++n) {
    dictionary.codes.emplace(std::string(expander.word(n)), word_code(n));
  }
  return {};
}

}  // namespace quire
