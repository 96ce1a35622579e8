#include "dictionary/suffix_rules.h"

namespace quire {

// The table is built at compile time; a malformed transcription fails the build.
static_assert(suffix_rule_table.back().pattern == "s" && suffix_rule_table.back().code == 0x04);

}  // namespace quire
