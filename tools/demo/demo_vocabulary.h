#pragma once
// The words of the synthetic demo document: a fixed list of common English
// words and markup terms, and English-looking words made from syllables and
// suffixes. All are stored in lower case; the document decides their
// capitalisation. No word appears in two lists.
#include <cstdint>
#include <string>
#include <vector>

namespace quire {

struct DemoVocabulary {
  // By decreasing frequency: the common English words, then made-up words
  // (stems before the forms derived from them).
  std::vector<std::string> general;
  std::vector<std::string> markup;    // tag names, attribute values, wiki terms
  std::vector<std::string> names;     // given names and surnames
  std::vector<std::string> places;    // place names with typical endings
  std::vector<std::string> acronyms;  // written in capitals in the text
  std::vector<std::string> accented;  // names holding multi-byte UTF-8 letters
  std::vector<std::string> rare;      // words kept out of the dictionary

  static DemoVocabulary generate(uint64_t seed);
};

}  // namespace quire
