#pragma once
// The word-ending rules that distribute the rebuilt dictionary's words over
// its eight groups. Row order matters: rules apply one after the other to the
// groups as they stand, so every row and its place decide the word numbers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quire {

struct SuffixRule {
  std::string_view pattern;  // a word ending spelled backwards; a final '#' marks the word's end
  uint8_t code;              // high nibble: source group, low nibble: target group

  constexpr int source_group() const { return code >> 4; }
  constexpr int target_group() const { return code & 15; }
};

inline constexpr size_t kSuffixRuleCount = 357;

namespace suffix_rules_detail {

// Consecutive rows sharing one code; patterns in row order, one space apart.
struct RuleRun {
  uint8_t code;
  std::string_view patterns;
};

inline constexpr RuleRun kRuleRuns[] = {
    {0x05, "tnek laert ezile tropw tropn tropm tropeg nwot yrub mahg hguorob ksn elliv doow nats "
           "dnal ain dleif erihs"},
    {0x06, "tnecni tnelig tnelyo tnerua yluh ylreveb yllaw yllo ylli ylle ylime yrallih cired demh "
           "demmah derf gniwreg gnilradd gniluap gnilya gnimel gnimmah gniq gnipoa gnivri ezilr refo "
           "refro regged regic regieg regiet regnas regnido regnin regnis regrep regur rehcab namdei "
           "namff namn namur mah ir tt ua ini ill sue sui sual not nos nes zt nnam mie treb nie iks "
           "hciv gru gro gre drof ve vo avo ett atte anil anir anod yen yel all hall"},
    {0x07, "noi tnem ecne ecna ly lon mu myn mod pihs yti yrt yre yhcr yhtap ypa ymot ymon yhpa ygol "
           "yc msi tsi dooh lav erut yaw yad tseuq tpircs tfarc marg draob xob emoso tniop tekc puor "
           "nwod krow kram koob yrotsi dlr ecaps enots esuoh yrreb adn aci oi ylf ylamon ylzzir "
           "yllas# ylil ylbmes yranime yralub yrag yrade yraba yraid# yralas yralgr yraceh lammam "
           "tseheb etanga etanat etanah etavar etadin etavur ezia ezirp ezist deep deewa deba rot "
           "ror ros re naic naibs naibi naido naidemo nem nam suru tneg# tneger tnegaer tneider "
           "tnenopo tnepres tnerapd tnerrot tnecsa# tnecrep tnec# tnedirt# tnediserpe tnednet "
           "tnedor tnelat tnevnoc tnevda aidep aim"},
    {0x57, "ainomu ainer ainamo"},
    {0x07, "trops llab etyb"},
    {0x67, "ztre ttaw"},
    {0x02, "yra ci suo tse tne ralu nai luf lau lat lar lan lam lai laer ladi lac evit elbi elba ssel "
           "evis emos tsom htnin htne etaudargt etauqed derarfn derbhgu gnilrad ylgu ylecni ylkcir "
           "ylredl ylruc yltruo yltsei yltsoc"},
    {0x62, "yllih#"},
    {0x63, "yllohw"},
    {0x61, "nessel nosirp"},
    {0x21, "sselb tnel# tnevmu tnevni tnewre"},
    {0x71, "rettalps rettac refe rebmeme revile redisno"},
    {0x51, "yrub#"},
    {0x72, "reworra rewols rewef rewen rettoh retroh rethgir retfo repeed rekrad rekcih relpmi "
           "rellat# regnor reggib rediw"},
    {0x01, "yler# ylper ylpitl ylpmi ylpmoc ylppus yfi ezi esil etav etau etan etalu etaiv etadi etac "
           "evorp de gni"},
    {0x03, "yl"},
    {0x73, "draoba# draobn draobtu draobrev retfan retfae"},
    {0x30, "ylla# yllar# yllat# ylahpe ylop yliad ylimaf"},
    {0x20, "yrarbi laerec tsegid tsev tseu tserr tseb tsep# tsen# yravo# tnecca tnecs# tned# tnedicc "
           "tnedni tneiro tner# tnesno tnessa tnessi tnet#"},
    {0x70, "tnemal# tnemelp tnemge tnemgu tnemig tnemil tnemro"},
    {0x10, "defs demb demc derdn gnij"},
    {0x60, "nosio iroi"},
    {0x04, "s"},
};

constexpr std::array<SuffixRule, kSuffixRuleCount> expand_runs() {
  std::array<SuffixRule, kSuffixRuleCount> rows{};
  size_t row = 0;
  for (const RuleRun& run : kRuleRuns) {
    std::string_view rest = run.patterns;
    while (!rest.empty()) {
      const size_t space = rest.find(' ');
      const std::string_view pattern = rest.substr(0, space);
      if (row >= rows.size() || pattern.empty()) throw "malformed suffix rule runs";
      rows[row++] = SuffixRule{pattern, run.code};
      rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
    }
  }
  if (row != rows.size()) throw "suffix rule count mismatch";
  return rows;
}

}  // namespace suffix_rules_detail

// The rules, rows 0 to 356 in the order they are applied.
inline constexpr std::array<SuffixRule, kSuffixRuleCount> suffix_rule_table =
    suffix_rules_detail::expand_runs();

}  // namespace quire
