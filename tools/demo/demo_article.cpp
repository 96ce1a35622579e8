/*
 * Writes made-up encyclopedia pages as lines of an XML dump, with wiki markup inside the text
 * element. Small generators for words, names, links and citations feed sentences, these feed
 * sections, and body() joins the sections into the text that assemble() wraps in a page. All draws
 * come from one random generator, and the page and revision ids run on from page to page, so an
 * added or dropped call changes what follows. page() lets sizes fall as they may, while
 * page_ending_in() and final_page() meet given byte counts through line_exact() and words_exact().
 */
#include "tools/demo/demo_article.h"

#include <algorithm>
#include <span>

namespace quire {

namespace {

constexpr std::string_view kTextOpen = "      <text xml:space=\"preserve\">";
constexpr std::string_view kTextClose = "</text>";

constexpr std::string_view kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view kTopLevelDomains[] = {"com", "org", "net", "edu", "co.uk", "de", "gov"};
constexpr std::string_view kLanguages[] = {"de", "fr", "es", "it", "nl", "pl", "pt", "sv", "fi", "da"};
constexpr std::string_view kCurrencies[] = {"$", "\xC2\xA3", "\xE2\x82\xAC"};  // $, pound, euro
constexpr std::string_view kEnDash = "\xE2\x80\x93";

// Changes ASCII letters only, so a word that starts with a multi-byte letter stays as it is. The
// byte length never changes, which words_exact() relies on.
std::string capitalised(std::string w) {
  if (!w.empty() && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 32);
  return w;
}

std::string upper(std::string w) {
  for (char& c : w) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return w;
}

std::string with_commas(uint64_t v) {
  std::string digits = std::to_string(v);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits still to come are a multiple of three: 1234567 gets one
    // with 6 left and one with 3 left, giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// "box" -> "boxes", "city" -> "cities", "word" -> "words".
std::string plural(std::string w) {
  // The word must not be empty. The endings are tested on bytes, and a final y after a vowel just
  // takes an s, as in "days".
  const char last = w.back();
  if (last == 's' || last == 'x' || last == 'h') return w + "es";
  if (last == 'y' && w.size() > 2 && std::string_view("aeiou").find(w[w.size() - 2]) == std::string_view::npos) {
    w.pop_back();
    return w + "ies";
  }
  return w + "s";
}

// Holds for 0 to 99 only, since the tens digit is not split further: 7 gives "07".
std::string two_digits(int v) { return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10); }

// Cyrillic, Greek or CJK letters for links to other language editions.
std::string script_word(DemoRandom& random) {
  std::string w;
  const int script = random.between(0, 2);
  const int length = random.between(2, 7);
  for (int i = 0; i < length; ++i) {
    if (script == 0) {
      // U+0430 to U+044F fit the two-byte form of UTF-8: the upper bits go behind 0xC0, the low
      // six behind 0x80, so 0x430 becomes D0 B0.
      const int c = 0x430 + random.between(0, 31);
      w += static_cast<char>(0xC0 | (c >> 6));
      w += static_cast<char>(0x80 | (c & 63));
    } else if (script == 1) {
      const int c = 0x3B1 + random.between(0, 24);
      w += static_cast<char>(0xC0 | (c >> 6));
      w += static_cast<char>(0x80 | (c & 63));
    } else {
      // These code points need three bytes, with the bits split 4, 6 and 6: 0x4E00 becomes E4 B8
      // 80.
      const int c = 0x4E00 + random.between(0, 0x4FFF);
      w += static_cast<char>(0xE0 | (c >> 12));
      w += static_cast<char>(0x80 | ((c >> 6) & 63));
      w += static_cast<char>(0x80 | (c & 63));
      // Ends the word after its fourth character even when a greater length was drawn.
      if (i >= 3) break;
    }
  }
  return w;
}

}  // namespace

size_t DemoPage::bytes() const {
  size_t n = 0;
  for (const std::string& line : lines) n += line.size();
  return n;
}

// Each drawer is sized to the list it indexes, so a draw can be used as a subscript directly.
// frequent_ also indexes the general list, but reaches its first 300 words at most.
ArticleWriter::ArticleWriter(const DemoVocabulary& vocabulary, uint64_t seed)
    : vocabulary_(vocabulary),
      random_(seed ^ 0x61727469636C6573ull),
      general_(vocabulary.general.size(), 2),
      frequent_(std::min<size_t>(vocabulary.general.size(), 300), 2),
      names_(vocabulary.names.size(), 3),
      places_(vocabulary.places.size(), 3),
      acronyms_(vocabulary.acronyms.size(), 2),
      accented_(vocabulary.accented.size(), 2),
      by_length_(24) {
  // Sorts the first 20,000 general words into buckets by byte length for word_of_length(). There
  // are buckets for 0 to 23 bytes; longer words are left out.
  const size_t common = std::min<size_t>(vocabulary.general.size(), 20000);
  for (size_t i = 0; i < common; ++i) {
    const std::string& w = vocabulary.general[i];
    if (w.size() < by_length_.size()) by_length_[w.size()].push_back(w);
  }
}

// Integer division rounds down and the result is at least 1: with length_percent at 50, 7 becomes
// 3 and 1 stays 1.
int ArticleWriter::scaled(int value) const { return std::max(1, value * knobs.length_percent / 100); }

std::string ArticleWriter::common_word() { return vocabulary_.general[general_.draw(random_)]; }

// The sign of word_choice picks the direction and its size the chance: above zero some words come
// from the rare list, below zero from the front of the general list. At zero no extra draw is
// made.
std::string ArticleWriter::word() {
  if (knobs.word_choice > 0 && random_.chance(knobs.word_choice)) return random_.pick(vocabulary_.rare);
  if (knobs.word_choice < 0 && random_.chance(-knobs.word_choice)) return vocabulary_.general[frequent_.draw(random_)];
  return common_word();
}

// Draws again until a word has four bytes or more, so the general list must contain one, or the
// loop would not end.
std::string ArticleWriter::long_word() {
  std::string w = common_word();
  while (w.size() < 4) w = common_word();
  return w;
}

// Returns exactly `length` bytes. Without a word of that length it joins pieces of at most 8, so
// 30 is made of 8, 8, 8 and 6. The buckets for 1 to 8 must therefore be filled, as a piece of that
// size cannot be split further and would call itself again without end.
std::string ArticleWriter::word_of_length(size_t length) {
  if (length < by_length_.size() && !by_length_[length].empty()) return random_.pick(by_length_[length]);
  std::string w;  // longer than any common word: two joined
  while (w.size() < length) w += word_of_length(std::min<size_t>(8, length - w.size()));
  return w;
}

std::string ArticleWriter::name() { return capitalised(vocabulary_.names[names_.draw(random_)]); }

std::string ArticleWriter::person() {
  std::string p = name();
  if (random_.chance(150)) p += std::string(" ") + static_cast<char>('A' + random_.below(26)) + ".";
  if (random_.chance(40)) return p + " " + capitalised(vocabulary_.accented[accented_.draw(random_)]);
  return p + " " + name();
}

std::string ArticleWriter::place() {
  if (random_.chance(60)) return capitalised(vocabulary_.accented[accented_.draw(random_)]);
  return capitalised(vocabulary_.places[places_.draw(random_)]);
}

std::string ArticleWriter::acronym() { return upper(vocabulary_.acronyms[acronyms_.draw(random_)]); }

std::string ArticleWriter::year() {
  if (random_.chance(150)) return std::to_string(random_.between(1066, 1899));
  return std::to_string(random_.between(1900, 2007));
}

// Days stop at 28 so that the date exists in any month without a calendar check.
std::string ArticleWriter::iso_date() {
  return std::to_string(random_.between(2001, 2007)) + "-" + two_digits(random_.between(1, 12)) + "-" +
         two_digits(random_.between(1, 28));
}

// Ten values meet eight cases, so the plain integer at the end takes two of the ten.
std::string ArticleWriter::number() {
  switch (random_.below(10)) {
    case 0: return with_commas(random_.between(1000, 999999));
    case 1: return std::to_string(random_.between(1, 99)) + "." + std::to_string(random_.between(0, 9));
    case 2: return std::to_string(random_.between(1, 100)) + "%";
    case 3:
      return std::string(random_.pick(std::span<const std::string_view>(kCurrencies))) +
             std::to_string(random_.between(1, 900)) + " million";
    case 4: return year() + std::string(kEnDash) + two_digits(random_.between(0, 99));
    case 5: return std::to_string(random_.between(1, 28)) + " " + std::string(kMonths[random_.below(12)]) + " " + year();
    case 6: return with_commas(random_.between(10, 9000)) + " km\xC2\xB2";
    case 7: return std::to_string(random_.between(-20, 40)) + " \xC2\xB0" + "C";
    default: return std::to_string(random_.between(2, 500));
  }
}

std::string ArticleWriter::foreign_word() { return script_word(random_); }

// The twelve values act as weights: three give a person, two a place, one each the four special
// forms, and the remaining three a plain title of one or two words.
std::string ArticleWriter::title() {
  switch (random_.below(12)) {
    case 0: case 1: case 2: return person();
    case 3: case 4: return place();
    case 5: return "List of " + plural(long_word());
    case 6: return name() + " (" + common_word() + ")";
    case 7: return acronym();
    case 8: return place() + ", " + place();
    default: return capitalised(common_word()) + (random_.chance(600) ? " " + common_word() : "");
  }
}

std::string ArticleWriter::link() {
  switch (random_.below(8)) {
    case 0: return "[[" + person() + "]]";
    case 1: return "[[" + place() + "]]";
    case 2: return "[[" + year() + "]]";
    // In the two piped forms the part before the bar is the target and the part after it the
    // visible text. Here the target ends in the visible word, which is why w is drawn once and
    // used twice.
    case 3: {
      const std::string w = common_word();
      return "[[" + capitalised(common_word()) + " " + w + "|" + w + "]]";
    }
    case 4: {
      const std::string w = long_word();
      return "[[" + plural(w) + "|" + w + "]]";
    }
    default: return "[[" + common_word() + "]]";
  }
}

std::string ArticleWriter::url() {
  std::string u = "http://www." + common_word() + "." + std::string(random_.pick(std::span<const std::string_view>(kTopLevelDomains)));
  if (random_.chance(700)) u += "/" + common_word() + (random_.chance(500) ? "/" + word() + ".html" : "");
  return u;
}

std::string ArticleWriter::cite() {
  if (random_.chance(500)) {
    return "{{cite web|url=" + url() + "|title=" + capitalised(word()) + " " + word() + "|accessdate=" +
           iso_date() + "}}";
  }
  // The ten-digit number is joined from nine digits and one more, because an upper bound of
  // 9,999,999,999 would not fit a 32-bit integer.
  if (random_.chance(500)) {
    return "{{cite book|last=" + name() + "|first=" + name() + "|title=''" + capitalised(word()) + " of the " +
           word() + "''|publisher=" + place() + " Press|year=" + year() + "|isbn=" +
           std::to_string(random_.between(100000000, 999999999)) + std::to_string(random_.between(0, 9)) + "}}";
  }
  return person() + ", ''" + capitalised(word()) + " " + word() + "'' (" + place() + ", " + year() + "), p. " +
         std::to_string(random_.between(1, 600)) + ".";
}

std::string ArticleWriter::short_phrase() {
  std::string s = capitalised(word());
  const int n = random_.between(1, 5);
  for (int i = 0; i < n; ++i) {
    s += ' ';
    s += random_.chance(100) ? link() : word();
  }
  return s;
}

// `words` counts tokens, and a token such as a person or a link can hold several words. body()
// passes false for capitalise where the sentence carries on after the verb of the lead.
std::string ArticleWriter::sentence(int words, bool capitalise) {
  std::string s;
  bool open_paren = false;
  for (int i = 0; i < words; ++i) {
    if (i > 0) s += ' ';
    // A parenthesis opens at the third token at the earliest and only with three more tokens to
    // come after this one. It may close after any token from here on, and the line behind the loop
    // closes one still open.
    if (i > 1 && !open_paren && i + 3 < words && random_.chance(25)) {
      s += '(';
      open_paren = true;
    }
    // The limits are running totals out of 1000: 55 persons, 20 places, 7 acronyms, 30 numbers, 38
    // links, 6 italic pairs and 2 quoted pairs leave 842 for plain words.
    const uint32_t r = random_.below(1000);
    std::string token;
    if (r < 55) {
      token = person();
    } else if (r < 75) {
      token = place();
    } else if (r < 82) {
      token = acronym();
      if (random_.chance(150)) token += "s";
      else if (random_.chance(120)) token += "'s";
    } else if (r < 112) {
      token = number();
    } else if (r < 150) {
      token = link();
    } else if (r < 156) {
      token = "''" + word() + " " + word() + "''";
    } else if (r < 158) {
      token = "&quot;" + word() + " " + word() + "&quot;";
    } else {
      token = word();
    }
    // A first token that opens with markup, such as a link, starts with a bracket and is left
    // unchanged.
    if (i == 0 && capitalise) token = capitalised(token);
    s += token;
    if (open_paren && random_.chance(200)) {
      s += ')';
      open_paren = false;
    }
    // The last token gets no comma or semicolon, so the closing mark never follows one.
    if (i + 1 < words && random_.chance(60)) s += random_.chance(900) ? "," : ";";
  }
  if (open_paren) s += ')';
  s += random_.chance(980) ? "." : "?";
  // The text sits inside an XML element, so the angle brackets of the ref tags are written as
  // entities.
  if (random_.chance(50)) s += "&lt;ref&gt;" + cite() + "&lt;/ref&gt;";
  return s;
}

std::string ArticleWriter::paragraph() {
  std::string p;
  const int sentences = scaled(random_.between(1, 7));
  for (int i = 0; i < sentences; ++i) {
    if (i > 0) p += ' ';
    p += sentence(random_.between(5, 28));
  }
  return p;
}

// Each field is an entry of its own in body, and the closing braces stand alone on the last one.
// Entries carry no LF; assemble() adds it.
void ArticleWriter::add_infobox(std::vector<std::string>& body) {
  body.push_back("{{Infobox " + capitalised(common_word()));
  body.push_back("| name = " + title());
  if (random_.chance(600)) body.push_back("| image = " + capitalised(word()) + "_" + word() + ".jpg");
  const int fields = random_.between(2, 9);
  for (int i = 0; i < fields; ++i) {
    std::string value;
    switch (random_.below(5)) {
      case 0: value = number(); break;
      case 1: value = "[[" + place() + "]]"; break;
      case 2: value = person(); break;
      case 3: value = year(); break;
      default: value = capitalised(word()) + " " + word(); break;
    }
    body.push_back("| " + common_word() + "_" + common_word() + " = " + value);
  }
  body.push_back("}}");
}

void ArticleWriter::add_list(std::vector<std::string>& body) {
  const char bullet = random_.chance(200) ? '#' : '*';
  const int items = random_.between(2, scaled(9));
  for (int i = 0; i < items; ++i) {
    std::string item(1, bullet);
    item += ' ';
    if (random_.chance(400)) {
      item += link();
      if (random_.chance(500)) item += " " + std::string(kEnDash) + " " + word() + " " + word();
    } else {
      item += sentence(random_.between(3, 12));
    }
    body.push_back(item);
  }
}

void ArticleWriter::add_table(std::vector<std::string>& body) {
  body.push_back("{| class=&quot;wikitable&quot;");
  body.push_back("|-");
  // Three header cells, to match the year, link and phrase that each row below supplies.
  body.push_back("! " + capitalised(common_word()) + " !! " + capitalised(common_word()) + " !! " +
                 capitalised(common_word()));
  const int rows = random_.between(2, scaled(10));
  for (int i = 0; i < rows; ++i) {
    body.push_back("|-");
    body.push_back("| " + year() + " || " + link() + " || " + short_phrase());
  }
  body.push_back("|}");
}

// Begins with an empty line, which sets it off from whatever came before. Blocks are parted by an
// empty line but the last is not followed by one, so the next section does not leave a double gap.
void ArticleWriter::add_section(std::vector<std::string>& body, int level) {
  const std::string marks(static_cast<size_t>(level), '=');
  body.emplace_back();
  body.push_back(marks + " " + capitalised(common_word()) + (random_.chance(400) ? " " + common_word() : "") + " " + marks);
  const int blocks = random_.between(1, 3);
  for (int b = 0; b < blocks; ++b) {
    // Of 100 values, 12 give a list, 4 a table, 4 an image with a paragraph and 80 a paragraph
    // alone.
    const uint32_t r = random_.below(100);
    if (r < 12) {
      add_list(body);
    } else if (r < 16) {
      add_table(body);
    } else if (r < 20) {
      body.push_back("[[Image:" + capitalised(word()) + "_" + word() + ".jpg|thumb|" + short_phrase() + "]]");
      body.push_back(paragraph());
    } else {
      body.push_back(paragraph());
    }
    if (b + 1 < blocks) body.emplace_back();
  }
  // Only level 2 may add a subsection, so the recursion goes one level deep.
  if (level == 2 && random_.chance(200)) add_section(body, 3);
}

void ArticleWriter::add_closing_sections(std::vector<std::string>& body) {
  if (random_.chance(400)) {
    body.emplace_back();
    body.push_back("== See also ==");
    const int n = random_.between(1, 5);
    for (int i = 0; i < n; ++i) body.push_back("* " + link());
  }
  if (random_.chance(500)) {
    body.emplace_back();
    body.push_back("== References ==");
    body.push_back(random_.chance(500) ? "&lt;references/&gt;" : "{{reflist}}");
  }
  if (random_.chance(450)) {
    body.emplace_back();
    body.push_back("== External links ==");
    const int n = random_.between(1, 4);
    for (int i = 0; i < n; ++i) body.push_back("* [" + url() + " " + short_phrase() + "]");
    if (random_.chance(80)) {
      body.push_back("* Contact: " + common_word() + "@" + common_word() + "." +
                     std::string(random_.pick(std::span<const std::string_view>(kTopLevelDomains))));
    }
  }
}

// These lines end the text, and each one is empty or starts with a bracket or a brace.
// page_ending_in() strips them by that pattern, so a line of another form here would stay in its
// text.
void ArticleWriter::add_categories(std::vector<std::string>& body, const std::string& title) {
  body.emplace_back();
  if (random_.chance(250)) body.push_back("{{" + common_word() + "-stub}}");
  const int categories = random_.between(1, 4);
  for (int i = 0; i < categories; ++i) {
    body.push_back("[[Category:" + capitalised(common_word()) + " " + plural(long_word()) +
                   (random_.chance(300) ? " of " + place() : "") + "]]");
  }
  if (random_.chance(500)) {
    body.emplace_back();
    const int languages = random_.between(1, 6);
    for (int i = 0; i < languages; ++i) {
      const uint32_t r = random_.below(10);
      if (r < 2) {
        body.push_back(std::string(r == 0 ? "[[ru:" : "[[ja:") + foreign_word() + "]]");
      } else {
        body.push_back("[[" + std::string(kLanguages[random_.below(std::size(kLanguages))]) + ":" + title + "]]");
      }
    }
  }
}

std::vector<std::string> ArticleWriter::body(const std::string& title, int sections) {
  std::vector<std::string> body;
  if (random_.chance(250)) add_infobox(body);
  // The lead names the subject in bold: "'''Title''' is a ...".
  constexpr std::string_view kVerbs[] = {"is a", "is the", "was a", "was an", "is an", "are", "was the"};
  // The lead is added whatever else is drawn, so the result is never empty, as assemble()
  // requires.
  body.push_back("'''" + title + "''' " + std::string(kVerbs[random_.below(std::size(kVerbs))]) + " " +
                 sentence(random_.between(5, 20), false) + " " + paragraph());
  if (sections == 0 && random_.chance(300)) add_list(body);
  for (int i = 0; i < sections; ++i) add_section(body, 2);
  add_closing_sections(body);
  add_categories(body, title);
  return body;
}

std::vector<std::string> ArticleWriter::page_head(const std::string& title, bool full_contributor) {
  // Both ids grow by at least 1 per page, by up to 40 and 20,000, so they rise strictly in the
  // order in which heads are made.
  page_id_ += 1 + random_.below(40);
  revision_id_ += 1 + random_.below(20000);
  std::vector<std::string> head = {"  <page>\n", "    <title>" + title + "</title>\n",
                                   "    <id>" + std::to_string(page_id_) + "</id>\n", "    <revision>\n",
                                   "      <id>" + std::to_string(revision_id_) + "</id>\n",
                                   "      <timestamp>" + iso_date() + "T" + two_digits(random_.between(0, 23)) +
                                       ":" + two_digits(random_.between(0, 59)) + ":" +
                                       two_digits(random_.between(0, 59)) + "Z</timestamp>\n",
                                   "      <contributor>\n"};
  // With full_contributor the user name branch is certain, and the return further down skips the
  // optional lines. The head then always has 10 lines, though its bytes still vary.
  if (full_contributor || random_.chance(700)) {
    std::string user = random_.chance(500) ? name() : name() + name();
    if (random_.chance(300)) user += std::to_string(random_.between(1, 999));
    head.push_back("        <username>" + user + "</username>\n");
    head.push_back("        <id>" + std::to_string(random_.between(1, 900000)) + "</id>\n");
  } else {
    head.push_back("        <ip>" + std::to_string(random_.between(12, 220)) + "." + std::to_string(random_.below(256)) +
                   "." + std::to_string(random_.below(256)) + "." + std::to_string(random_.below(256)) + "</ip>\n");
  }
  head.push_back("      </contributor>\n");
  if (full_contributor) return head;
  if (random_.chance(300)) head.push_back("      <minor />\n");
  if (random_.chance(600)) {
    std::string comment;
    switch (random_.below(5)) {
      case 0: comment = "/* " + capitalised(common_word()) + " */ " + word() + " " + word(); break;
      case 1: comment = "rv vandalism"; break;
      case 2: comment = "Robot: adding [[" + std::string(kLanguages[random_.below(std::size(kLanguages))]) + ":" + title + "]]"; break;
      case 3: comment = "typo"; break;
      default: comment = word() + " " + word() + " " + word(); break;
    }
    head.push_back("      <comment>" + comment + "</comment>\n");
  }
  return head;
}

// text_first and text_last are indices into page.lines, both inclusive: a head of 10 lines and a
// body of 3 give 10 and 12. The body needs at least one entry, since the tags are attached to its
// first and last; a redirect's single line gets both.
DemoPage ArticleWriter::assemble(std::vector<std::string> head, const std::vector<std::string>& body) {
  DemoPage page;
  page.lines = std::move(head);
  page.text_first = static_cast<int>(page.lines.size());
  for (size_t i = 0; i < body.size(); ++i) {
    std::string line = i == 0 ? std::string(kTextOpen) + body[i] : body[i];
    if (i + 1 == body.size()) line += kTextClose;
    page.lines.push_back(line + "\n");
  }
  page.text_last = static_cast<int>(page.lines.size()) - 1;
  page.lines.push_back("    </revision>\n");
  page.lines.push_back("  </page>\n");
  return page;
}

// Of 100 values, 12 give a redirect, 25 an article without sections, 53 one of 1 to 6 sections and
// 10 one of 6 to 16, before scaling. For the last group the second draw replaces the first.
DemoPage ArticleWriter::page() {
  const std::string t = title();
  const uint32_t kind = random_.below(100);
  if (kind < 12) return assemble(page_head(t, false), {"#REDIRECT [[" + title() + "]]"});
  int sections = 0;
  if (kind >= 37) sections = scaled(random_.between(1, 6));
  if (kind >= 90) sections = scaled(random_.between(6, 16));
  return assemble(page_head(t, false), body(t, sections));
}

// The last `count` text lines take up run_bytes in total, with their LFs and the closing text tag
// included. count must be at least 1, and run_bytes large enough for the fixed parts of the last
// line.
DemoPage ArticleWriter::page_ending_in(size_t run_bytes, int count) {
  const std::string t = title();
  std::vector<std::string> text = body(t, 2);
  // Lines of about equal length, the last a category line that closes the text.
  std::vector<std::string> run;
  size_t left = run_bytes;
  for (int i = 0; i + 1 < count; ++i) {
    // Dividing what is left by the lines still to come spreads the rounding: 1000 bytes over 3
    // lines gives 333, 333 and 334 for the category line.
    const size_t length = left / static_cast<size_t>(count - i);
    run.push_back(line_exact(length));
    left -= length;
  }
  // The fixed part is 13 bytes of category markup, 7 of closing tag and the LF, 21 in all. A share
  // of 334 leaves 313 for the name; a share below 21 would wrap around, as the type is unsigned.
  const size_t fixed = std::string_view("[[Category:]]").size() + kTextClose.size() + 1;
  std::string last = "[[Category:" + words_exact(left - fixed, true) + "]]";
  for (std::string& line : run) line.pop_back();  // assemble() adds the LF
  run.push_back(last);
  // The run replaces the text's own categories.
  while (!text.empty() && (text.back().empty() || text.back()[0] == '[' || text.back()[0] == '{')) text.pop_back();
  // The stripping above stops at the lead at the latest, because that line starts with quotes, so
  // the run never becomes the whole text.
  text.insert(text.end(), run.begin(), run.end());
  return assemble(page_head(t, false), text);
}

// Fills `out` with a page that breaks off in its text, using exactly `lines` lines and `bytes`
// bytes, of which the last line has last_length and no LF. Returns false when the drawn head
// leaves too little room; `out` then holds just that head. The ids have moved on by then, so
// another call draws a new head.
bool ArticleWriter::final_page(uint32_t lines, uint64_t bytes, uint32_t last_length,
                               std::vector<std::string>& out) {
  out = page_head(title(), true);
  uint64_t head_bytes = 0;
  for (const std::string& line : out) head_bytes += line.size();
  // Beyond the head there must be two open lines and the cut-off one.
  if (lines < out.size() + 3) return false;
  // Body lines with LF, the first of which opens the text, then the cut-off line.
  const uint32_t open_lines = lines - static_cast<uint32_t>(out.size()) - 1;
  // Reserves two bytes for each open line, which also rules out a wrap in the subtraction below.
  if (bytes < head_bytes + kTextOpen.size() + last_length + 2ull * open_lines) return false;
  uint64_t left = bytes - head_bytes - kTextOpen.size() - last_length;
  // Paragraphs separated by blank lines; the paragraphs share what is left.
  const uint32_t blanks = (open_lines - 1) / 2;
  const uint32_t paragraphs = open_lines - blanks;
  // A blank line costs only its LF. Six open lines make 2 blanks and 4 paragraphs, in the order
  // paragraph, blank, paragraph, blank, paragraph, paragraph.
  left -= blanks;
  for (uint32_t i = 0; i < open_lines; ++i) {
    const bool blank = i % 2 == 1 && i / 2 < blanks;
    if (blank) {
      out.emplace_back("\n");
      continue;
    }
    // Counts the paragraphs from this one to the end. With 4 of them at i = 0, 2, 4 and 5, it
    // gives 4, 3, 2 and 1.
    const uint32_t remaining = paragraphs - (i + 1) / 2;
    uint64_t length = left / remaining;
    // Varies the length from half to one and a half times the even share: 300 bytes for 3
    // paragraphs give 50 to 150. The last paragraph skips this and takes all that is left.
    if (remaining > 1) length = std::max<uint64_t>(2, length / 2 + random_.below(static_cast<uint32_t>(length) + 1));
    // Leaves at least two bytes for each later paragraph, so the budget cannot run out early.
    length = std::min<uint64_t>(length, left - 2ull * (remaining - 1));
    left -= length;
    std::string line = line_exact(static_cast<size_t>(length));
    // The opening tag was already taken off the budget, so it is added on top of the exact length.
    if (i == 0) line = std::string(kTextOpen) + line;
    out.push_back(std::move(line));
  }
  // The dump ends inside a sentence, possibly inside a word.
  std::string tail;
  while (tail.size() < last_length) tail += common_word() + " ";
  out.push_back(tail.substr(0, last_length));
  return left == 0;
}

// Builds exactly `length` bytes of words parted by spaces; 0 gives an empty string. For 30, a
// first word of 7 leaves 23, a space and a word of 12 leave 10, and a space with a 9-byte word
// completes it.
std::string ArticleWriter::words_exact(size_t length, bool capitalise) {
  std::string s;
  // Tries eight draws for a word within the limit, then settles for one of at most 3 bytes, so the
  // search ends even when long words keep coming up.
  const auto fitting = [this](size_t max_length) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      std::string w = common_word();
      if (w.size() <= max_length && w.size() < by_length_.size()) return w;
    }
    return word_of_length(std::min<size_t>(max_length, 3));
  };
  while (s.size() < length) {
    const size_t left = length - s.size();
    if (s.empty()) {
      s = left <= 12 ? word_of_length(left) : fitting(left - 3);
    } else if (left == 1) {
      s += 's';
    } else if (left <= 13) {
      s += ' ' + word_of_length(left - 1);
    } else {
      // The space and the limit of left - 4 leave at least 3 bytes, enough for another space and a
      // word of two. The first word keeps the same reserve with left - 3.
      s += ' ' + fitting(left - 4);
    }
  }
  return capitalise ? capitalised(s) : s;
}

// `length` includes the LF and must be at least 1, since the subtraction would wrap at 0. Short
// lines use markup of just the right size, and from 5 bytes of content on words_exact() fills the
// rest.
std::string ArticleWriter::line_exact(size_t length) {
  std::string content;
  const size_t c = length - 1;
  if (c == 0) {
  } else if (c == 1) {
    content = ":";
  } else if (c == 2) {
    content = "|-";
  } else if (c == 3) {
    content = "* " + word_of_length(1);
  } else if (c == 4) {
    content = "----";
  } else if (c <= 40) {
    content = "* " + words_exact(c - 2, true);
  } else {
    // The full stop takes one byte: a length of 42 means 41 of content, 40 of words and the stop.
    content = words_exact(c - 1, true) + ".";
  }
  return content + "\n";
}

// Each entry ends in its own LF, like the lines of a finished page. The articles element stays
// open here, and pages are indented to stand inside it.
std::vector<std::string> ArticleWriter::dump_header() {
  return {"<articles version=\"1.0\" xml:lang=\"en\">\n",
          "  <source>\n",
          "    <name>Quire demo articles</name>\n",
          "    <base>http://demo.quire.invalid/articles/</base>\n",
          "    <generator>quire-lab make-demo</generator>\n",
          "  </source>\n"};
}

}  // namespace quire
