/*
 * Builds the demo vocabulary from a seed by filling one list after another. Fixed word tables go
 * in first, then words spelled from random onsets, nuclei and codas, many with an ending attached.
 * One random generator feeds each step in turn, so changing a table, a chance or a count also
 * changes the words made after it. One set of seen words is shared by the lists, so a word stays
 * in the list that claims it first and the order of the steps decides ownership. The general list
 * is ordered by a sort key, while the others keep the order in which their words were made.
 */
#include "tools/demo/demo_vocabulary.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "tools/demo/demo_random.h"

namespace quire {

namespace {

// Frequent English words, most frequent first.
constexpr std::string_view kCommonWords[] = {
    "the", "of", "and", "in", "to", "a", "is", "was", "for", "as", "on", "by", "with", "that",
    "from", "his", "at", "it", "an", "are", "were", "which", "be", "this", "also", "or", "had",
    "first", "has", "he", "not", "their", "its", "one", "new", "after", "but", "who", "they",
    "have", "been", "her", "she", "two", "other", "all", "there", "more", "most", "can", "when",
    "time", "years", "year", "during", "into", "only", "would", "school", "some", "may", "over",
    "city", "later", "than", "such", "many", "world", "up", "three", "under", "between", "about",
    "team", "while", "part", "where", "high", "state", "national", "since", "both", "university",
    "known", "out", "them", "so", "each", "if", "these", "through", "used", "made", "no", "any",
    "then", "people", "well", "film", "before", "season", "number", "against", "became", "series",
    "life", "several", "including", "around", "war", "home", "family", "north", "south",
    "history", "four", "game", "album", "music", "government", "band", "named", "age",
    "population", "member", "group", "early", "five", "following", "another", "century", "began",
    "top", "work", "based", "name", "county", "area", "being", "end", "second", "district", "we",
    "released", "became", "club", "league", "played", "party", "long", "company", "church",
    "public", "john", "day", "same", "best", "march", "house", "own", "what", "march", "area",
    "river", "major", "west", "east", "because", "however", "great", "old", "small", "how",
    "record", "most", "king", "general", "south", "large", "law", "said", "until", "system",
    "did", "island", "could", "place", "six", "will", "born", "style", "final", "show", "back",
    "way", "led", "army", "second", "field", "local", "single", "line", "very", "station",
    "village", "town", "art", "book", "members", "even", "power", "air", "own", "you", "just",
    "main", "set", "built", "play", "years", "us", "few", "down", "around", "off", "total",
    "original", "much", "within", "along", "former", "order", "like", "include", "development",
    "using", "due", "age", "common", "land", "children", "won", "still", "among", "order", "form",
    "story", "united", "american", "english", "french", "german", "british", "international",
    "special", "million", "often", "language", "death", "become", "point", "court", "london",
    "again", "women", "men", "word", "light", "free", "period", "million", "water", "days",
    "without", "although", "last", "york", "character", "term", "left", "right", "side", "york",
    "similar", "began", "music", "held", "took", "different", "given", "political", "take",
    "important", "make", "every", "role", "building", "version", "further", "association",
    "military", "based", "considered", "per", "short", "field", "himself", "young", "program",
    "head", "modern", "human", "less", "once", "does", "each", "never", "seven", "various",
    "included", "black", "white", "red", "open", "now", "good", "ten", "eight", "nine", "half",
};

// Words of the page markup and of the wiki syntax in article bodies.
constexpr std::string_view kMarkupWords[] = {
    "page", "title", "id", "revision", "timestamp", "contributor", "username", "ip", "minor",
    "comment", "text", "xml", "space", "preserve", "source", "base", "generator", "lang",
    "version", "articles", "talk", "user",
    "project", "image", "template", "help", "category", "media", "portal", "file", "redirect",
    "infobox", "thumb", "px", "ref", "references", "reflist", "cite", "web", "url", "accessdate",
    "publisher", "http", "www", "com", "org", "net", "edu", "html", "htm", "php", "index",
    "wikitable", "class", "style", "align", "center", "width", "border", "lt", "gt", "amp",
    "quot", "nbsp", "br", "small", "sup", "sub", "stub", "see", "external", "links", "notes",
    "sources", "bibliography", "further", "reading", "km", "mi", "sq", "ft", "rv", "vandalism",
    "typo", "fix", "robot", "adding", "modifying", "removing", "cat", "sort", "defaultsort",
    "coord", "flag", "flagicon", "convert", "lifetime", "persondata", "disambig", "toc",
    "caption", "elevation", "website", "pages", "isbn", "doi", "pp", "vol", "ed", "eds", "et",
    "al", "ibid", "jr", "sr", "st", "dr", "mr", "mrs", "no", "nd", "rd", "th", "pm", "bgcolor",
    "colspan", "rowspan", "cellpadding", "valign", "de", "fr", "es", "it", "nl", "pl", "ja", "pt",
    "sv", "ru", "zh", "fi", "da", "cs", "hu", "ro", "tr", "uk", "ko", "he", "ca", "eo", "simple",
    "january", "february", "april", "june", "july", "august", "september", "october",
    "november", "december", "book", "journal", "news", "retrieved", "official", "jpg", "png",
    "svg", "gif", "left", "right", "upright", "frame", "main", "article", "list", "disambiguation",
};

// Entries are picked uniformly, so repeating one raises its chance. The three empty strings among
// the 56 entries let about one syllable in nineteen start with its vowel.
constexpr std::string_view kOnsets[] = {
    "b", "c", "d", "f", "g", "h", "l", "m", "n", "p", "r", "s", "t", "v", "w", "b", "d", "l",
    "m", "n", "r", "s", "t", "br", "cr", "dr", "fr", "gr", "pr", "tr", "bl", "cl", "fl", "gl",
    "pl", "sl", "st", "sp", "sc", "sh", "ch", "th", "wh", "qu", "k", "j", "y", "z", "str", "sn",
    "sm", "sw", "tw", "", "", "",
};
// No entry may be empty: the nucleus is the only part each syllable is sure to have, and it keeps
// stems from coming out empty.
constexpr std::string_view kNuclei[] = {"a", "e", "i", "o", "u", "a", "e", "i", "o", "a", "e",
                                        "ea", "ai", "ou", "oo", "ee", "ie", "au", "oa", "y"};
// Five of the 32 entries are empty, so even a syllable that draws a coda ends open about one time
// in six.
constexpr std::string_view kCodas[] = {"", "", "", "", "", "n", "r", "s", "t", "l", "m", "d",
                                       "nd", "nt", "st", "rt", "ck", "ng", "rd", "ll", "ss", "th",
                                       "sh", "ct", "mp", "nk", "lt", "ft", "x", "p", "g", "b"};

// Derivational endings with their chance (per mille) of forming a word from a stem.
struct Ending {
  std::string_view text;
  int permille;
};
// The chances are drawn independently and sum to 1369, so a stem gets about 1.4 forms on average
// and may get none or several.
constexpr Ending kEndings[] = {
    {"s", 300}, {"ed", 170}, {"ing", 170}, {"er", 150}, {"ers", 60}, {"ly", 70},  {"tion", 40},
    {"ment", 35}, {"ness", 25}, {"able", 25}, {"al", 40}, {"ic", 30}, {"ous", 25},  {"ist", 20},
    {"ism", 15}, {"ity", 25}, {"ive", 25},  {"ize", 15}, {"ful", 15}, {"less", 15}, {"ary", 20},
    {"ian", 15}, {"ship", 8}, {"hood", 6},  {"ence", 15}, {"ance", 15}, {"ure", 10}, {"ery", 10},
};

constexpr std::string_view kNameEndings[] = {"son", "ton", "ley", "man", "er", "ford", "berg",
                                             "ini", "ez", "ov", "ova", "sen", "ski", "el", "in",
                                             "a", "o", "ard", "ick", "ette", "ine", "us", "ia"};
constexpr std::string_view kPlaceEndings[] = {
    "ton", "ville", "burg", "field", "land", "wood", "ford", "ham", "bury", "shire", "stan",
    "ia",  "port", "mouth", "dale", "holm", "stad", "sk", "town", "borough", "by", "wick"};

// Accented letters of Latin scripts, as UTF-8.
constexpr std::string_view kAccentedLetters[] = {"\xC3\xA9", "\xC3\xA8", "\xC3\xAA", "\xC3\xBC",
                                                 "\xC3\xB6", "\xC3\xA4", "\xC3\xB1", "\xC3\xA7",
                                                 "\xC3\xA5", "\xC3\xB8", "\xC3\xAD", "\xC3\xA1",
                                                 "\xC3\xB3", "\xC3\xBA", "\xC5\x82", "\xC5\xA1"};

// The letter y does not count, although it is also a nucleus, so a stem built on y alone offers
// nothing to accent.
constexpr bool is_vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

// Spells words by drawing from the generator it is given. It keeps a reference, so the generator
// must outlive it, and its draws advance the same sequence the callers use.
class WordMaker {
 public:
  explicit WordMaker(DemoRandom& random) : random_(random) {}

  std::string syllable(bool last) {
    std::string s(random_.pick(std::span<const std::string_view>(kOnsets)));
    s += random_.pick(std::span<const std::string_view>(kNuclei));
    // Inner syllables mostly end open, which keeps the made-up words pronounceable.
    if (last || random_.chance(300)) s += random_.pick(std::span<const std::string_view>(kCodas));
    return s;
  }

  // Only the final syllable is told that it is last and so is certain to draw a coda. With one
  // syllable or more the result has at least one letter, which attach() relies on.
  std::string stem(int syllables) {
    std::string s;
    for (int i = 0; i < syllables; ++i) s += syllable(i + 1 == syllables);
    return s;
  }

  // Joins stem and ending with two simplified English spelling rules. The stem must not be empty
  // when the ending is "s", and the ending itself must never be empty, because its first letter is
  // examined.
  static std::string attach(const std::string& stem, std::string_view ending) {
    std::string w = stem;
    if (ending == "s") {
      const char last = w.back();
      // A plural after s, x or h takes "es": "box" gives "boxes" and "dish" gives "dishes".
      if (last == 's' || last == 'x' || last == 'h') w += 'e';
    } else if (!w.empty() && w.back() == 'e' && is_vowel(ending[0])) {
      // One final e gives way to an ending that starts with a vowel: "bake" and "ed" give "baked",
      // whereas "bake" and "s" keep the e.
      w.pop_back();
    }
    w += ending;
    return w;
  }

 private:
  DemoRandom& random_;
};

// Remembers each accepted word whatever list it went to, which is what keeps the lists disjoint.
class UniqueWords {
 public:
  bool add(const std::string& w, std::vector<std::string>& list) {
    // The insertion comes last in the test, so a word refused for its length is not remembered.
    // Made-up words stay below the limit: four syllables of at most 7 letters and an ending of 4
    // make 32.
    if (w.empty() || w.size() > 40 || !seen_.insert(w).second) return false;
    list.push_back(w);
    return true;
  }
  bool contains(const std::string& w) const { return seen_.count(w) != 0; }

 private:
  std::unordered_set<std::string> seen_;
};

// Made-up stems and their derived forms; a form's frequency rank lies some way
// behind its stem's.
void add_general_words(DemoRandom& random, WordMaker& maker, UniqueWords& unique,
                       std::vector<std::string>& general, size_t count) {
  // Holds candidates with their sort keys. They enter the shared set only after sorting, so the
  // same word can occur here more than once.
  std::vector<std::pair<uint64_t, std::string>> keyed;
  // The count limits candidates, not accepted words: duplicates dropped at the end make the yield
  // smaller, while the forms of the last stem can overshoot it. A skipped stem still uses up its
  // family number.
  for (uint64_t family = 0; keyed.size() < count; ++family) {
    // Each chance adds 0 or 1. The first 1500 families have one or two syllables, so the front
    // ranks stay short; later ones have one to three, with three in about a quarter of cases (0.7
    // * 0.35).
    const int syllables = family < 1500 ? 1 + random.chance(400) : 1 + random.chance(700) + random.chance(350);
    const std::string stem = maker.stem(syllables);
    if (stem.size() < 2 || unique.contains(stem)) continue;
    keyed.emplace_back(family * 8, stem);
    for (const Ending& e : kEndings) {
      // The factor is at least 10 against the stem's 8, so a form sorts behind its stem. In family
      // 100 the stem has key 800, and a form that draws 25 gets key 2500, landing between the
      // stems of families 312 (2496) and 313 (2504).
      if (random.chance(e.permille)) keyed.emplace_back(family * static_cast<uint64_t>(random.between(10, 60)), WordMaker::attach(stem, e.text));
    }
  }
  // The sort must be stable: in family 0 every key is 0, and only the insertion order keeps the
  // stem ahead of its forms.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Of equal words the first one, with the lowest key, is kept, so a word takes its most frequent
  // position.
  for (const auto& [key, word] : keyed) unique.add(word, general);
}

// Fills a list up to exactly count words, retrying whenever a word is already taken. Four words in
// five get an ending, each ending being equally likely per table entry; the rest stay bare stems.
template <size_t N>
void add_suffixed(DemoRandom& random, WordMaker& maker, UniqueWords& unique,
                  const std::string_view (&endings)[N], std::vector<std::string>& list,
                  size_t count, int syllables_max) {
  while (list.size() < count) {
    std::string w = maker.stem(random.between(1, syllables_max));
    if (random.chance(800)) w = WordMaker::attach(w, endings[random.below(N)]);
    unique.add(w, list);
  }
}

// Draws two to four random letters until the list is full. There are 475,228 such strings, so 500
// free ones turn up quickly.
void add_acronyms(DemoRandom& random, UniqueWords& unique, std::vector<std::string>& list, size_t count) {
  while (list.size() < count) {
    std::string w;
    const int length = random.between(2, 4);
    for (int i = 0; i < length; ++i) w += static_cast<char>('a' + random.below(26));
    unique.add(w, list);
  }
}

// Makes stems of two or three syllables and puts one accented letter into each, discarding those
// where no vowel was replaced.
void add_accented(DemoRandom& random, WordMaker& maker, UniqueWords& unique,
                  std::vector<std::string>& list, size_t count) {
  while (list.size() < count) {
    std::string w = maker.stem(random.between(2, 3));
    // Replace one inner vowel by an accented letter; the first letter stays ASCII
    // so that the word can be capitalised.
    for (size_t i = 1; i < w.size(); ++i) {
      if (is_vowel(w[i]) && random.chance(600)) {
        w.replace(i, 1, random.pick(std::span<const std::string_view>(kAccentedLetters)));
        // Stops after one replacement, which has made the word a byte longer because each accented
        // letter takes two bytes.
        break;
      }
    }
    // Detects a replacement by its lead byte. The letters in the table begin with C3 or C5; a
    // letter with another lead byte would need adding here, or its words would all be thrown away.
    if (w.find('\xC3') == std::string::npos && w.find('\xC5') == std::string::npos) continue;
    unique.add(w, list);
  }
}

}  // namespace

// The fixed tables must come before the generated words, which could otherwise claim one of their
// entries. A word in both tables, such as "book", stays in the general list because that one is
// added first.
DemoVocabulary DemoVocabulary::generate(uint64_t seed) {
  DemoRandom random(seed ^ 0x766F636162756C61ull);
  WordMaker maker(random);
  UniqueWords unique;
  DemoVocabulary v;
  for (std::string_view w : kCommonWords) unique.add(std::string(w), v.general);
  for (std::string_view w : kMarkupWords) unique.add(std::string(w), v.markup);
  // Single letters stand for initials and list markers; the tail of the
  // alphabet is rare enough to sit among the made-up words.
  for (char c = 'b'; c <= 'z'; ++c) unique.add(std::string(1, c), v.general);
  add_general_words(random, maker, unique, v.general, 62000);
  add_suffixed(random, maker, unique, kNameEndings, v.names, 5200, 2);
  add_suffixed(random, maker, unique, kPlaceEndings, v.places, 3200, 2);
  add_acronyms(random, unique, v.acronyms, 500);
  add_accented(random, maker, unique, v.accented, 500);
  // Runs last, so each rare word is checked against all the other lists. Endings are picked evenly
  // here; their per-mille chances play no part.
  while (v.rare.size() < 30000) {
    std::string w = maker.stem(random.between(3, 4));
    if (random.chance(500)) w = WordMaker::attach(w, kEndings[random.below(std::size(kEndings))].text);
    unique.add(w, v.rare);
  }
  return v;
}

}  // namespace quire
