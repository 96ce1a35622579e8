#include "tools/demo/demo_word_coder.h"

namespace quire {

namespace {

constexpr uint8_t kCapsContinue = 4;
constexpr uint8_t kDropSpace = 6;
constexpr uint8_t kCapsOn = 7;
constexpr uint8_t kEscape = 12;
constexpr uint8_t kCapitalNext = 64;

// Ranks of the expander's special bytes: 4, 6, 7, 12, 64, then 128 to 255.
constexpr uint8_t byte_of_rank(int rank) {
  constexpr uint8_t kControls[5] = {kCapsContinue, kDropSpace, kCapsOn, kEscape, kCapitalNext};
  return rank < 5 ? kControls[rank] : static_cast<uint8_t>(123 + rank);
}

constexpr bool needs_escape(uint8_t c) {
  return c == kCapsContinue || c == kDropSpace || c == kCapsOn || c == kEscape || c == kCapitalNext ||
         c >= 128;
}
constexpr uint8_t to_lower(uint8_t c) { return is_upper_letter(c) ? static_cast<uint8_t>(c + 32) : c; }

// Runs of two ranks, the second running backwards when the first is odd.
constexpr int folded(int rank_base, int rest) { return (rank_base & 1) != 0 ? 79 - rest : rest; }

}  // namespace

WordCode word_code(int32_t number) {
  const int index = number - 1;
  WordCode code;
  if (index >= 5 && index < 80) {  // one byte: ranks 5 to 79
    code.length = 1;
    code.bytes[0] = byte_of_rank(index);
    return code;
  }
  if (index >= 80 && index < 4320) {  // two bytes: first rank 80 to 132
    const int a = (index - 80) / 80;
    code.length = 2;
    code.bytes[0] = byte_of_rank(80 + a);
    code.bytes[1] = byte_of_rank(folded(a, (index - 80) % 80));
    return code;
  }
  // Three bytes; words 1 to 5 fall below the one-byte ranks and are reached
  // with q = -49, the only negative q that names a word.
  const int q = index < 80 ? -49 : (index - 3920) / 80;
  const int rest = index - 3920 - 80 * q;
  const int q_high = q >= 0 ? q / 32 : -2;
  code.length = 3;
  code.bytes[0] = byte_of_rank(112 + q_high);
  code.bytes[1] = byte_of_rank(80 + (q - 32 * q_high));
  code.bytes[2] = byte_of_rank(folded(q, rest));
  return code;
}

void CodingCounts::add(const CodingCounts& o) {
  for (size_t i = 0; i < codes.size(); ++i) codes[i] += o.codes[i];
  capital_next += o.capital_next;
  caps_on += o.caps_on;
  caps_continue += o.caps_continue;
  drop_space += o.drop_space;
  escapes += o.escapes;
  literal_bytes += o.literal_bytes;
}

void WordCoder::encode(std::string_view text, std::vector<uint8_t>& out) {
  size_t done = 0;
  for_each_word(text, [&](std::string_view word, size_t end) {
    for (; done < end - word.size(); ++done) encode_plain(static_cast<uint8_t>(text[done]), out);
    encode_word(word, end < text.size() ? static_cast<uint8_t>(text[end]) : -1, out);
    done = end;
  });
  for (; done < text.size(); ++done) encode_plain(static_cast<uint8_t>(text[done]), out);
}

void WordCoder::encode_word(std::string_view word, int next_byte, std::vector<uint8_t>& out) {
  split_case_parts(word, [&](std::string_view part, PartCase kind) {
    if (kind == PartCase::lower) {
      encode_lower(part, out);
    } else if (kind == PartCase::capitalised) {
      encode_capitalised(part, out);
    } else {
      const bool coded = encode_upper(part, out);
      // After a coded word in capitals the mode is marked as continuing when
      // punctuation rather than a space follows.
      const bool last = part.data() + part.size() == word.data() + word.size();
      if (coded && last && next_byte > 32) {
        out.push_back(kCapsContinue);
        ++counts_.caps_continue;
      }
    }
  });
}

const WordCode* WordCoder::find(std::string_view lower_word) const {
  const auto it = codes_.find(lower_word);
  return it == codes_.end() ? nullptr : &it->second;
}

void WordCoder::emit_code(const WordCode& code, std::vector<uint8_t>& out) {
  out.insert(out.end(), code.bytes.begin(), code.bytes.begin() + code.length);
  ++counts_.codes[code.length];
}

void WordCoder::encode_lower(std::string_view part, std::vector<uint8_t>& out) {
  if (const WordCode* code = find(part)) {
    if (caps_mode_) {  // would be upper-cased: end the mode first
      out.push_back(kDropSpace);
      ++counts_.drop_space;
      caps_mode_ = false;
    }
    emit_code(*code, out);
    return;
  }
  emit_literal_lower(part, out);
}

void WordCoder::emit_literal_lower(std::string_view part, std::vector<uint8_t>& out) {
  for (const char ch : part) {
    const auto c = static_cast<uint8_t>(ch);
    if (needs_escape(c)) {
      out.push_back(kEscape);
      ++counts_.escapes;
      caps_mode_ = false;
    } else if (caps_mode_) {
      out.push_back(kDropSpace);
      ++counts_.drop_space;
      caps_mode_ = false;
    }
    if (!needs_escape(c)) ++counts_.literal_bytes;
    out.push_back(c);
  }
}

void WordCoder::encode_capitalised(std::string_view part, std::vector<uint8_t>& out) {
  scratch_.assign(part);
  scratch_[0] = static_cast<char>(to_lower(static_cast<uint8_t>(scratch_[0])));
  out.push_back(kCapitalNext);
  ++counts_.capital_next;
  caps_mode_ = false;
  if (const WordCode* code = find(scratch_)) {
    emit_code(*code, out);
    return;
  }
  // The first letter takes the capital; the rest are plain lower-case bytes.
  out.push_back(static_cast<uint8_t>(scratch_[0]));
  ++counts_.literal_bytes;
  emit_literal_lower(std::string_view(scratch_).substr(1), out);
}

bool WordCoder::encode_upper(std::string_view part, std::vector<uint8_t>& out) {
  scratch_.clear();
  for (const char c : part) scratch_ += static_cast<char>(to_lower(static_cast<uint8_t>(c)));
  out.push_back(kCapsOn);
  ++counts_.caps_on;
  caps_mode_ = true;
  if (const WordCode* code = find(scratch_)) {
    emit_code(*code, out);
    return true;
  }
  // Lower-case letters in the mode come out in capitals and keep it on.
  for (const char c : scratch_) out.push_back(static_cast<uint8_t>(c));
  counts_.literal_bytes += scratch_.size();
  return false;
}

void WordCoder::encode_plain(uint8_t c, std::vector<uint8_t>& out) {
  if (needs_escape(c)) {
    out.push_back(kEscape);
    ++counts_.escapes;
  } else {
    ++counts_.literal_bytes;
  }
  out.push_back(c);
  caps_mode_ = false;  // any byte but a lower-case letter ends the mode
}

}  // namespace quire
