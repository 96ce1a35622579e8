#pragma once
// The demo's first stream: dictionary material in the layout the dictionary
// rebuild reads (a skipped label line, a head section of the most frequent
// words in frequency order, a middle section of words in no useful order and
// a tail section), each word on a CR LF line. The word numbers are then taken
// from the real rebuild and the real loading, so the codes match the system's.
#include <cstdint>
#include <string>
#include <vector>

#include "format/layout.h"
#include "tools/demo/demo_word_coder.h"
#include "format/status.h"

namespace quire {

struct RankedWord {
  std::string text;     // lower case
  bool proper = false;  // a name: preferred for the tail section
};

struct DemoDictionary {
  std::vector<uint8_t> first_stream;  // layout.first_stream_length bytes
  std::vector<uint8_t> file;          // the working file the rebuild writes
  WordCoder::CodeTable codes;         // every numbered word and its code
  int32_t word_count = 0;             // words the expander numbers
  uint32_t head_words = 0, middle_words = 0, tail_words = 0;
  uint32_t largest_limited_group = 0, limited_group_room = 0;  // groups 1 to 6
};

// `ranked` lists the candidate words by decreasing frequency; the least
// frequent that fit are left out of the dictionary.
Status build_demo_dictionary(const Layout& layout, const std::vector<RankedWord>& ranked, uint64_t seed,
                             DemoDictionary& dictionary);

}  // namespace quire
