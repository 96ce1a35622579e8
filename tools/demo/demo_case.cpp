/*
 * Makes a synthetic document together with the two streams that restore it, and checks such a case
 * by restoring it. make_demo_case first writes throwaway pilot text to rank the vocabulary, builds
 * the dictionary from that ranking, then writes the document with the resulting word codes. The
 * dictionary supplies the first stream; the coded text, framed and padded, becomes the second.
 * demo_layout gives smaller layouts to work with, and verify_demo_case joins the streams, runs the
 * text stages on them and compares the result byte for byte.
 */
#include "tools/demo/demo_case.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "components/zeroed_buffer.h"
#include "text/byte_remap.h"
#include "text/text_stages.h"
#include "tools/demo/demo_article.h"
#include "tools/demo/demo_dictionary.h"
#include "tools/demo/demo_document.h"
#include "tools/demo/demo_vocabulary.h"

namespace quire {

namespace {

// Text written to count word frequencies before the dictionary is laid out.
constexpr size_t kPilotBytes = 3000000;
// The decompressor's text buffers hold this much.
constexpr size_t kTextBufferBytes = size_t{1} << 27;

// text points into the vocabulary's lists, so a candidate must not outlive the vocabulary;
// rank_words copies the strings out before it returns.
struct Candidate {
  const std::string* text;
  bool proper;
  uint64_t count;
  double prior;  // expected share of the words, from the word's rank in its list
};

// Spreads `share` over the list in proportion to 1 / (rank + offset), so the priors of one list
// add up to its share. With three words, share 0.8 and offset 2, harmonic is 1/2 + 1/3 + 1/4 =
// 1.083 and the priors are about 0.369, 0.246 and 0.185. offset must be at least 1, or the first
// term is 1/0.
void add_candidates(const std::vector<std::string>& words, bool proper, double share, uint32_t offset,
                    const std::unordered_map<std::string, uint64_t>& counts, std::vector<Candidate>& out) {
  double harmonic = 0;
  for (size_t r = 0; r < words.size(); ++r) harmonic += 1.0 / static_cast<double>(r + offset);
  for (size_t r = 0; r < words.size(); ++r) {
    const auto it = counts.find(words[r]);
    out.push_back({&words[r], proper, it == counts.end() ? 0 : it->second,
                   share / (static_cast<double>(r + offset) * harmonic)});
  }
}

// Dictionary candidates by decreasing frequency: as counted in pilot text,
// then as expected for words the pilot did not meet.
std::vector<RankedWord> rank_words(const DemoVocabulary& v, uint64_t seed) {
  ArticleWriter pilot(v, seed ^ 0x70696C6F74ull);
  std::unordered_map<std::string, uint64_t> counts;
  std::string lower;
  // Pages are counted whole, so the pilot ends with the page that reaches kPilotBytes.
  for (size_t produced = 0; produced < kPilotBytes;) {
    for (const std::string& line : pilot.page().lines) {
      produced += line.size();
      for_each_word(line, [&](std::string_view word, size_t) {
        split_case_parts(word, [&](std::string_view part, PartCase) {
          lower.assign(part);
          // The keys must match the lower-case vocabulary words; only A to Z are folded, so the
          // bytes of accented letters stay as they are.
          for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
          ++counts[lower];
        });
      });
    }
  }
  std::vector<Candidate> candidates;
  add_candidates(v.general, false, 0.80, 2, counts, candidates);
  // Share 0 gives markup words a prior of 0: they rank by their pilot count alone, and a word the
  // pilot missed falls behind the unmet words of the other lists.
  add_candidates(v.markup, false, 0.0, 2, counts, candidates);
  add_candidates(v.names, true, 0.06, 3, counts, candidates);
  add_candidates(v.places, true, 0.03, 3, counts, candidates);
  add_candidates(v.acronyms, true, 0.007, 2, counts, candidates);
  add_candidates(v.accented, true, 0.005, 2, counts, candidates);
  // The stable sort leaves full ties in list order, which keeps the ranking repeatable for a seed.
  // counts is only looked up, never walked, so hash order has no influence either.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.prior > b.prior;
  });
  std::vector<RankedWord> ranked;
  ranked.reserve(candidates.size());
  for (const Candidate& c : candidates) ranked.push_back({*c.text, c.proper});
  return ranked;
}

// The unused bytes before and after the expander's input, the coded text and
// its padding, all in the remapped alphabet.
std::vector<uint8_t> second_stream(const Layout& layout, uint64_t seed, const std::vector<uint8_t>& coded) {
  const size_t prefix = layout.expander_input_start - layout.first_stream_length;
  std::vector<uint8_t> s;
  s.reserve(layout.second_stream_length);
  // The label is at least `prefix` bytes long before it is cut to that length: prefix 10 and seed
  // 7 give "seed7.....", prefix 3 gives "see".
  const std::string label = "seed" + std::to_string(seed) + std::string(prefix, '.');
  s.insert(s.end(), label.begin(), label.begin() + static_cast<ptrdiff_t>(prefix));
  s.insert(s.end(), coded.begin(), coded.end());
  // Empty lines after the moved lines are never read by the restoration.
  s.resize(layout.second_stream_length, '\n');
  // Remapping comes last so that it covers the label, the coded text and the filler alike.
  for (uint8_t& c : s) c = remap_byte(c);
  return s;
}

}  // namespace

Layout demo_layout(uint32_t output_length) {
  Layout layout = fixed_layout();
  if (output_length >= layout.output_length) return layout;
  // Main part, line count and expander input shrink by one factor, rounded down, while the bytes
  // around the input keep their number. With prefix 10, input 1000 and suffix 5, half the length
  // gives a second stream of 10 + 500 + 5 = 515 bytes.
  const double scale = static_cast<double>(output_length) / layout.output_length;
  const auto scaled = [scale](uint32_t v) { return static_cast<uint32_t>(static_cast<double>(v) * scale); };
  const uint32_t prefix = layout.expander_input_start - layout.first_stream_length;
  // Must be taken before expander_input_length is scaled below.
  const uint32_t suffix = layout.second_stream_length - prefix - layout.expander_input_length;
  layout.output_length = output_length;
  layout.tail_start = scaled(layout.tail_start);
  layout.main_line_count = scaled(layout.main_line_count);
  layout.expander_input_length = scaled(layout.expander_input_length);
  layout.second_stream_length = prefix + layout.expander_input_length + suffix;
  return layout;
}

Status make_demo_case(const Layout& layout, uint64_t seed, DemoCase& demo) {
  demo = DemoCase{};
  // second_stream subtracts these offsets unchecked, so a start before the second stream would
  // wrap. The end is summed in 64 bits because two 32-bit values can overflow.
  if (layout.expander_input_start < layout.first_stream_length ||
      uint64_t{layout.expander_input_start} + layout.expander_input_length >
          uint64_t{layout.first_stream_length} + layout.second_stream_length) {
    return Status::invalid("the expander's input does not lie in the second stream");
  }
  const DemoVocabulary vocabulary = DemoVocabulary::generate(seed);
  DemoDictionary dictionary;
  if (Status s = build_demo_dictionary(layout, rank_words(vocabulary, seed), seed, dictionary); !s.ok()) return s;

  ArticleWriter writer(vocabulary, seed);
  DemoText text;
  if (Status s = assemble_demo_text(DemoTextTargets::from_layout(layout), writer, dictionary.codes, text); !s.ok()) {
    return s;
  }
  // demo is filled only after the last step that can fail, so an error leaves it empty.
  demo.first = std::move(dictionary.first_stream);
  demo.second = second_stream(layout, seed, text.coded);
  demo.document = std::move(text.document);

  DemoReport& r = demo.report;
  r.seed = seed;
  r.dictionary_words = dictionary.word_count;
  r.head_words = dictionary.head_words;
  r.middle_words = dictionary.middle_words;
  r.tail_words = dictionary.tail_words;
  r.largest_limited_group = dictionary.largest_limited_group;
  r.limited_group_room = dictionary.limited_group_room;
  r.pages = text.pages;
  r.moved_runs = text.moved_runs;
  r.single_line_runs = text.single_line_runs;
  r.moved_lines = text.moved_lines;
  r.counts = text.counts;
  r.coded_bytes = text.coded.size();
  // Cannot wrap, as assemble_demo_text rejects coded text longer than the expander's input.
  r.padding_bytes = layout.expander_input_length - text.coded.size();
  return {};
}

Status verify_demo_case(const Layout& layout, const DemoCase& demo) {
  if (demo.first.size() != layout.first_stream_length || demo.second.size() != layout.second_stream_length ||
      demo.document.size() != layout.output_length) {
    return Status::invalid("the demo case does not have the layout's sizes");
  }
  // The layout's offsets count from the start of the first stream, so the two streams must lie
  // back to back.
  std::vector<uint8_t> history(demo.first);
  history.insert(history.end(), demo.second.begin(), demo.second.end());
  std::vector<uint8_t> dictionary;
  if (Status s = rebuild_dictionary(layout, history.data(), dictionary); !s.ok()) return s;
  ZeroedBuffer expansion(kTextBufferBytes), output(kTextBufferBytes);
  if (Status s = restore_text(layout, history.data(), dictionary, {expansion.data(), expansion.size()},
                              {output.data(), output.size()});
      !s.ok()) {
    return s;
  }
  if (std::memcmp(output.data(), demo.document.data(), demo.document.size()) != 0) {
    const auto* out = output.data();
    // The document holds char, which may be signed: without the cast, byte 0xC3 would compare as
    // 195 against -61.
    const size_t at = static_cast<size_t>(
        std::mismatch(out, out + demo.document.size(), demo.document.begin(),
                      [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }).first - out);
    return Status::invalid("the restored text differs from the document at byte " + std::to_string(at));
  }
  return {};
}

std::string DemoReport::describe() const {
  std::string s;
  const auto line = [&s](const std::string& name, uint64_t value) {
    s += name + ": " + std::to_string(value) + "\n";
  };
  line("seed", seed);
  line("dictionary words", static_cast<uint64_t>(dictionary_words));
  line("head section words", head_words);
  line("middle section words", middle_words);
  line("tail section words", tail_words);
  line("largest of groups 1-6", largest_limited_group);
  line("room of groups 1-6", limited_group_room);
  line("pages", pages);
  line("moved runs", moved_runs);
  line("moved runs of one line", single_line_runs);
  line("moved lines", moved_lines);
  line("coded text bytes", coded_bytes);
  line("padding bytes", padding_bytes);
  // codes is indexed by code length in bytes, so slot 0 is not reported.
  line("one-byte codes", counts.codes[1]);
  line("two-byte codes", counts.codes[2]);
  line("three-byte codes", counts.codes[3]);
  line("control 64 (capitalise next)", counts.capital_next);
  line("control 7 (capitals on)", counts.caps_on);
  line("control 4 (capitals continue)", counts.caps_continue);
  line("control 6 (end capitals)", counts.drop_space);
  line("escapes 12", counts.escapes);
  line("literal bytes", counts.literal_bytes);
  return s;
}

}  // namespace quire
