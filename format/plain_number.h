#pragma once
// Counts and lengths on command lines: plain decimal digits and nothing else.
// The C library's parsers also take leading blanks, a sign and a base prefix,
// which a count never needs and which hide a mistyped argument.
#include <charconv>
#include <cstdint>
#include <string_view>

namespace quire {

// The value of `text` when it is one or more decimal digits naming a number
// from `least` to `most`; false otherwise.
inline bool parse_plain_number(std::string_view text, uint64_t least, uint64_t most, uint64_t& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  uint64_t v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (error != std::errc() || end != text.data() + text.size() || v < least || v > most) return false;
  value = v;
  return true;
}

}  // namespace quire
