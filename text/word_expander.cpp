/*
 * Expands word-coded text one byte per call. load_dictionary numbers the words, set_input gives
 * the coded bytes, and next_output_byte is then called until it returns -1. Whenever out_buf_ is
 * drained it decodes further symbols through process_symbol, whose bytes go through emit_byte into
 * that buffer. The symbols share the capitalisation flags, one held-back space and
 * current_symbol_, which is read one byte ahead. classify_input follows the same code lengths over
 * a whole input but touches none of this state.
 */
#include "text/word_expander.h"

#include <algorithm>
#include <cstring>

#include "text/text_costs.h"

namespace quire {

namespace {

constexpr int kEndOfInput = -1;
constexpr int kSpace = 32;
constexpr uint8_t kCR = 13;
constexpr int kEscape = 12;
constexpr int kCapsContinue = 4;
constexpr int kCapitalNext = 64;
constexpr int kCapsOn = 7;
constexpr int kDropSpace = 6;
// Codes whose first byte ranks below this take one byte; a second byte ranking
// below it ends a two-byte code, one at or above it asks for a third byte.
// Word indices come in blocks of this many, one index per rank of the last byte.
constexpr int32_t kShortCodeRanks = 80;
// Two-byte codes follow the indices 0..79 of the one-byte codes.
constexpr int32_t kTwoByteCodeBase = kShortCodeRanks;
// Three-byte codes: the block numbers count from this first-byte rank, with
// one block per second-byte rank from kShortCodeRanks up to this rank.
constexpr int32_t kThreeByteLeadRank = 112;
constexpr int32_t kThreeByteSecondRanks = kThreeByteLeadRank - kShortCodeRanks;
// Index of the three-byte code of block 0 (lead rank 112, second rank 80) and
// last rank 0; blocks with a lower lead rank lie below it.
constexpr int32_t kThreeByteCodeBase = 3920;
constexpr int32_t kHighestRank = 132;  // of byte 255

// The index of the last byte's rank within its block: odd blocks count down.
constexpr int32_t rank_in_block(int32_t block, int32_t rank) {
  // The low bit is also set in odd negative numbers, so the blocks below 0 that a low lead rank
  // gives alternate in the same way: block -1 counts down.
  return (block & 1) != 0 ? kShortCodeRanks - 1 - rank : rank;
}
constexpr int32_t two_byte_index(int32_t r1, int32_t r2) {
  // For ranks 81 and 5, a is 1, an odd block, so the last rank counts as 79 - 5 = 74 and the index
  // is 80 + 80 + 74 = 234.
  const int32_t a = r1 - kShortCodeRanks;
  return kTwoByteCodeBase + kShortCodeRanks * a + rank_in_block(a, r2);
}
constexpr int32_t three_byte_index(int32_t r1, int32_t r2, int32_t r3) {
  // A lead rank below 112 makes q negative: ranks 111 and 111 give -32 + 31 = -1, the block that
  // ends just below index 3920.
  const int32_t q = kThreeByteSecondRanks * (r1 - kThreeByteLeadRank) + (r2 - kShortCodeRanks);
  return kThreeByteCodeBase + kShortCodeRanks * q + rank_in_block(q, r3);
}
static_assert(kThreeByteSecondRanks == 32);
static_assert(two_byte_index(kShortCodeRanks, 0) == 80);
static_assert(two_byte_index(kHighestRank, kShortCodeRanks - 1) == 4319);
static_assert(two_byte_index(81, 5) == 234);  // an odd block counts down
static_assert(three_byte_index(kThreeByteLeadRank, kShortCodeRanks, 5) == 3925);
static_assert(three_byte_index(111, 111, 5) == 3919 - 5);  // q = -1 is odd

constexpr bool is_lower(int v) { return v >= 'a' && v <= 'z'; }

}  // namespace

WordExpander::WordExpander()
    : word_hash_index_(size_t{kHashSlots} * sizeof(int32_t)), word_store_(kWordStoreBytes, 0) {
  build_symbol_tables();
  // A load fills at most one slot per numbered word, so with this reserve the list never has to
  // grow while words are registered.
  used_slots_.reserve(kMaxWords);
}

void WordExpander::build_symbol_tables() {
  is_special_.fill(0);
  is_code_byte_.fill(0);
  symbol_rank_.fill(0);
  for (int v = 128; v < 256; ++v) is_code_byte_[v] = 1;
  for (int v = 0; v < 256; ++v) {
    const bool special = is_code_byte_[v] != 0 || v == kCapsContinue || v == kDropSpace ||
                         v == kCapsOn || v == kEscape || v == kCapitalNext;
    is_special_[v] = special ? 1 : 0;
  }
  int32_t rank = 0;
  for (int v = 0; v < 256; ++v) {
    // Ranks run over the special bytes in ascending order: 4, 6, 7, 12 and 64 get 0 to 4, and 128
    // to 255 get 5 to 132. Byte 203 is therefore the first with rank 80, the first lead of a
    // longer code. Ordinary bytes keep rank 0, the same as byte 4.
    if (is_special_[v] != 0) symbol_rank_[v] = rank++;
  }
  // One entry more than there are words, because numbers start at 1 and entry 0 stays unused.
  word_text_.assign(kMaxWords + 1, 0);
  word_length_.assign(kMaxWords + 1, 0);
}

Status WordExpander::load_dictionary(std::span<const uint8_t> file) {
  auto* index = word_hash_index_.as<int32_t>();
  // Empties just the slots the previous load filled, which spares clearing the whole table of 2^21
  // entries.
  for (const uint32_t slot : used_slots_) index[slot] = 0;
  used_slots_.clear();
  build_symbol_tables();
  next_word_number_ = 1;
  Status status = read_words(file);
  if (!status.ok()) next_word_number_ = 1;  // a half-read dictionary names no words
  return status;
}

Status WordExpander::read_words(std::span<const uint8_t> file) {
  uint8_t* store = word_store_.data();
  size_t store_pos = 0;
  size_t pos = std::min(kSkippedBytes, file.size());
  while (pos < file.size()) {
    // A word runs up to the first byte of value 32 or less. Two such separators in a row give a
    // word of length 0, which goes through registration like the others.
    const size_t start = pos;
    while (pos < file.size() && file[pos] > kSpace) ++pos;
    if (pos == file.size()) break;  // a word cut off by the end of the file is not kept
    const size_t length = pos - start;
    if (file[pos++] == kCR && pos < file.size()) ++pos;  // CR consumes the byte after it

    // The number is provisional: register_word advances next_word_number_ only for a word it
    // keeps. After a duplicate the next word takes the same n and overwrites its length and
    // offset, though the duplicate's bytes still take up room in the store.
    const int32_t n = next_word_number_;
    if (n > kMaxWords) return Status::invalid("the dictionary holds more than 44,880 words");
    if (store_pos + length + 1 > kWordStoreBytes) {
      return Status::invalid("the dictionary's words overflow the word store");
    }
    std::memcpy(store + store_pos, file.data() + start, length);
    store[store_pos + length] = 0;
    word_length_[n] = static_cast<uint8_t>(length);
    word_text_[n] = static_cast<uint32_t>(store_pos);
    // Moves to the next multiple of 4 that leaves room for the closing zero: a length of 3 takes 4
    // bytes, a length of 4 takes 8.
    store_pos += 4 * (length / 4) + 4;

    register_word(n, file.subspan(start, length));
  }
  return {};
}

void WordExpander::register_word(int32_t n, std::span<const uint8_t> word) {
  uint32_t h = 0;
  // The unsigned product may wrap, which is well defined. The mask below picks a slot because
  // kHashSlots is a power of two.
  for (const uint8_t b : word) h = h * 23 + b;
  h &= kHashSlots - 1;
  const auto length = static_cast<uint32_t>(word.size());
  // Each probe is shifted by a multiple of the length: 0, 29 and 841 times it. A word of length 5
  // with h = 100 tries slots 100, 245 and 4305.
  const uint32_t slots[3] = {h, (length * 29 + h) & (kHashSlots - 1),
                             (length * 841 + h) & (kHashSlots - 1)};
  auto* index = word_hash_index_.as<int32_t>();
  const uint8_t* store = word_store_.data();
  for (int probe = 0; probe < 3; ++probe) {
    const int32_t m = index[slots[probe]];
    // Taking an empty slot is the one way to get a number. A word that meets its duplicate, or
    // finds its three slots taken, leaves the count as it was, so the later words' numbers depend
    // on this exact probing.
    if (m == 0) {
      index[slots[probe]] = n;
      used_slots_.push_back(slots[probe]);
      next_word_number_ = n + 1;
      return;
    }
    if (probe == 2) return;  // the last probe takes only an empty slot, without comparing
    const bool duplicate =
        word_length_[m] == word_length_[n] &&
        std::memcmp(store + word_text_[m], store + word_text_[n], word_length_[n]) == 0;
    if (duplicate) return;
  }
}

std::string_view WordExpander::word(int32_t number) const {
  // A number outside 1 to N gives an empty view. Other views point into the word store, whose
  // bytes the next load overwrites.
  if (number < 1 || number > word_count()) return {};
  return {reinterpret_cast<const char*>(word_store_.data() + word_text_[number]),
          word_length_[number]};
}

void WordExpander::set_input(std::span<const uint8_t> input) {
  // Only the span is kept, so the bytes must stay in place until the expansion has ended. The
  // loaded dictionary is kept, while an earlier corruption status is cleared.
  input_ = input;
  expander_state_ = ExpanderState::kNotStarted;
  status_ = {};
}

void WordExpander::start() {
  pending_space_ = -1;
  word_len_ = 0;
  input_pos_ = 0;
  capital_next_ = false;
  caps_mode_ = 0;
  // Reads the first byte ahead, because process_symbol expects its symbol in current_symbol_ and
  // leaves the following one there.
  read_symbol();
}

void WordExpander::read_symbol() {
  if (input_pos_ < input_.size()) {
    current_symbol_ = input_[input_pos_++];
  } else {
    current_symbol_ = kEndOfInput;
  }
}

int WordExpander::next_output_byte() {
  NullTextObserver none;
  return next_output_byte(none);
}

template <class Observer>
int WordExpander::next_output_byte(Observer& observer) {
  if (expander_state_ == ExpanderState::kNotStarted) {
    start();
    out_fill_ = 0;
    out_read_ = 0;
    expander_state_ = ExpanderState::kRunning;
  }
  if (expander_state_ == ExpanderState::kRunning) {
    if (current_symbol_ != kEndOfInput) {
      // Goes round again for a symbol that put nothing in the buffer, such as a capitalisation
      // control or a space that is being held back.
      for (;;) {
        if (out_read_ < out_fill_) return out_buf_[out_read_++];
        if (current_symbol_ == kEndOfInput) break;
        out_fill_ = 0;
        out_read_ = 0;
        // The symbol's first byte has already been read, so input_pos_ stands one past it.
        const size_t begin = input_pos_ - 1;
        const InputKind kind = kind_of(static_cast<uint8_t>(current_symbol_));
        process_symbol(observer);
        // While input remains, input_pos_ is one past the next symbol's first byte, hence the 1
        // taken off. At the end of the input nothing was read ahead, and the symbol runs to
        // input_.size().
        observer.symbol_done(begin, current_symbol_ == kEndOfInput ? input_.size() : input_pos_ - 1, kind);
        if (corrupt()) expander_state_ = ExpanderState::kEnding;  // hands out what is left, then ends
      }
    }
    emit_byte(kEndOfInput, observer);  // releases a held-back space after the bytes still waiting
    expander_state_ = ExpanderState::kEnding;
  }
  if (out_read_ < out_fill_) return out_buf_[out_read_++];
  return -1;
}

template <class Observer>
void WordExpander::process_symbol(Observer& observer) {
  int v = current_symbol_;
  if (is_code_byte_[v] != 0) {
    decode_word_code();
    if (capital_next_) {
      capital_next_ = false;
      if (is_lower(word_buf_[0])) word_buf_[0] -= 32;
    }
    // Modes 1 and 2 both put the whole word in capitals, and the word leaves the mode as it is, so
    // the capitals carry on into the next symbol.
    if (caps_mode_ != 0) {
      for (int32_t i = 0; i < word_len_; ++i) {
        if (is_lower(word_buf_[i])) word_buf_[i] -= 32;
      }
    }
    for (int32_t i = 0; i < word_len_; ++i) emit_byte(word_buf_[i], observer);
    read_symbol();
    return;
  }
  switch (v) {
    case kEscape:
      // The capitalisation flags are dropped, so the escaped byte goes out unchanged. If the
      // escape is the last input byte, emit_byte gets kEndOfInput, which releases a held-back
      // space and adds no byte.
      capital_next_ = false;
      caps_mode_ = 0;
      read_symbol();
      emit_byte(current_symbol_, observer);
      read_symbol();
      return;
    case kCapsContinue:
      if (caps_mode_ == 2) caps_mode_ = 1;
      read_symbol();
      return;
    case kCapitalNext:
      capital_next_ = true;
      caps_mode_ = 0;
      read_symbol();
      return;
    case kCapsOn:
      caps_mode_ = 2;
      read_symbol();
      return;
    case kDropSpace:
      capital_next_ = false;
      caps_mode_ = 0;
      read_symbol();
      // At most one space is swallowed, and only directly after the control; it counts as part of
      // this symbol's input.
      if (current_symbol_ == kSpace) read_symbol();
      return;
    default:
      break;
  }
  // Capitals last through a run of lowercase letters, and the first other literal ends them: 7,
  // 'a', 'b', space, 'c' gives "AB c". A pending single capital is likewise used up by the next
  // literal even when that is no letter.
  if (caps_mode_ != 0) {
    if (is_lower(v)) {
      v -= 32;
      caps_mode_ = 1;
    } else {
      caps_mode_ = 0;
    }
  } else if (capital_next_) {
    capital_next_ = false;
    if (is_lower(v)) v -= 32;
  }
  emit_byte(v, observer);
  read_symbol();
}

void WordExpander::decode_word_code() {
  const int32_t r1 = symbol_rank(current_symbol_);
  int32_t index = r1;
  if (r1 >= kShortCodeRanks) {
    // At the end of the input, symbol_rank returns 0, so a truncated code still decodes as if its
    // missing byte had rank 0. Bytes 203 and 133 have ranks 80 and 10 and give index 90, word 91;
    // bytes 235, 203 and 133 give 3920 + 10, word 3931.
    read_symbol();
    const int32_t r2 = symbol_rank(current_symbol_);
    if (r2 < kShortCodeRanks) {
      index = two_byte_index(r1, r2);
    } else {
      read_symbol();
      index = three_byte_index(r1, r2, symbol_rank(current_symbol_));
    }
  }
  // Both bounds are needed: ranks 80, 80 and 0 give block -1024 and index -78000, while high ranks
  // reach beyond the last word.
  if (index >= 0 && index + 1 <= word_count()) {
    const int32_t number = index + 1;
    const uint8_t length = word_length_[number];
    std::memcpy(word_buf_.data(), word_store_.data() + word_text_[number], length);
    word_buf_[length] = 0;
    word_len_ = length;
    return;
  }
  status_ = Status(StatusCode::kCorrupted, kCorruptionMessage);
  word_len_ = 0;
}

template <class Observer>
void WordExpander::emit_byte(int a, Observer& observer) {
  // A held-back space only waits: the bytes come out in the order emitted.
  if (a != kEndOfInput) observer.byte_emitted();
  // At most one space is held. After "a" and two spaces, one space is in the buffer and one is
  // waiting; a following "b" releases it ahead of itself.
  if (pending_space_ == kSpace) {
    out_buf_[out_fill_++] = kSpace;
    if (a == kSpace) return;
    pending_space_ = -1;
  } else if (a == kSpace) {
    pending_space_ = kSpace;
    return;
  }
  if (a == kEndOfInput) return;
  out_buf_[out_fill_++] = static_cast<uint8_t>(a);
}

InputKind WordExpander::kind_of(uint8_t v) const {
  // Code bytes are marked special as well, so they have to be tested first or they would pass for
  // controls.
  if (is_code_byte_[v] != 0) return InputKind::kWordCode;
  if (is_special_[v] == 0) return InputKind::kLiteral;
  return v == kEscape ? InputKind::kEscape : InputKind::kControl;
}

void WordExpander::classify_input(std::span<const uint8_t> input, std::span<InputKind> kinds) const {
  size_t pos = 0;
  const auto next_is = [&](auto test) { return pos < input.size() && test(input[pos]); };
  const auto take = [&](InputKind kind) {
    if (pos < input.size()) kinds[pos++] = kind;
  };
  while (pos < input.size()) {
    const uint8_t v = input[pos];
    const InputKind kind = kind_of(v);
    take(kind);
    if (kind == InputKind::kWordCode) {
      if (symbol_rank_[v] < kShortCodeRanks) continue;
      // Looks at the second byte before take moves past it, since that byte's rank decides whether
      // a third belongs to the code.
      const bool three_bytes = next_is([&](uint8_t b) { return symbol_rank_[b] >= kShortCodeRanks; });
      take(InputKind::kWordCode);
      if (three_bytes) take(InputKind::kWordCode);
    } else if (kind == InputKind::kEscape) {
      take(InputKind::kLiteral);  // stands for itself, whatever it is
    } else if (kind == InputKind::kControl) {
      if (v == kDropSpace && next_is([](uint8_t b) { return b == kSpace; })) take(InputKind::kControl);
    }
  }
}

// The template bodies are in this source file, so code elsewhere can link against these two
// observers only; another observer type needs its own line here.
template int WordExpander::next_output_byte(NullTextObserver&);
template int WordExpander::next_output_byte(TextCostCarrier&);

}  // namespace quire
