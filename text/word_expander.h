#pragma once
// Expands the word-coded text: bytes 128 to 255 start codes of one to three
// bytes naming dictionary words, 4/7/64 steer capitalisation, 6 drops the
// following space, 12 makes the next byte stand for itself. Words are
// numbered from 1 in the order of the dictionary working file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "components/zeroed_buffer.h"
#include "format/status.h"
#include "text/text_observer.h"

namespace quire {

class WordExpander {
 public:
  static constexpr int32_t kMaxWords = 44880;            // highest usable word number
  static constexpr size_t kWordStoreBytes = 930422;      // texts of all words read, 4-byte rounded
  static constexpr uint32_t kHashSlots = uint32_t{1} << 21;
  static constexpr size_t kSkippedBytes = 31;            // the file's leading bytes that hold no words
  // One symbol emits at most a held-back space and a word of up to 255 bytes,
  // and the end of the input may release one more space.
  static constexpr size_t kOutBufBytes = 512;

  WordExpander();  // allocates the zero-filled tables; throws std::bad_alloc

  // Numbers the words of a dictionary file image. Fails when the file
  // exceeds the word count or the word store; nothing is then usable.
  Status load_dictionary(std::span<const uint8_t> file);
  int32_t word_count() const { return next_word_number_ - 1; }  // N
  std::string_view word(int32_t number) const;                  // number 1 .. N

  // Sets the word-coded input and rewinds to ExpanderState::kNotStarted.
  void set_input(std::span<const uint8_t> input);
  // The next byte of the expanded text (0 to 255), or -1 once it is complete.
  int next_output_byte();
  // The same, telling `observer` which input bytes make each emitted byte
  // (instantiated for NullTextObserver and TextCostCarrier).
  template <class Observer>
  int next_output_byte(Observer& observer);
  // Once a code named no word: kCorrupted, with the message the program
  // prints on standard output for it. Success until then.
  const Status& status() const { return status_; }
  bool corrupt() const { return !status_.ok(); }

  // The kind of every input byte (kinds.size() == input.size()), read as
  // next_output_byte reads them. The reading never depends on which word a
  // code names, so this needs no dictionary and goes on past a code that
  // names none, where the expansion itself would stop.
  void classify_input(std::span<const uint8_t> input, std::span<InputKind> kinds) const;

  // The kind of a symbol that starts with byte v.
  InputKind kind_of(uint8_t v) const;
  int32_t symbol_rank(int symbol) const { return symbol < 0 ? 0 : symbol_rank_[symbol]; }
  bool is_special(uint8_t v) const { return is_special_[v] != 0; }

 private:
  void build_symbol_tables();
  Status read_words(std::span<const uint8_t> file);
  void register_word(int32_t n, std::span<const uint8_t> word);  // hash, three probes, duplicates
  void start();
  void read_symbol();
  template <class Observer>
  void process_symbol(Observer& observer);
  void decode_word_code();
  template <class Observer>
  void emit_byte(int a, Observer& observer);

  // kRunning until the input is exhausted or a code named no word; kEnding
  // then hands out what is left in out_buf.
  enum class ExpanderState : int32_t { kNotStarted = 0, kRunning = 1, kEnding = 2 };

  ZeroedBuffer word_hash_index_;  // kHashSlots int32 word numbers; 0 is empty
  std::vector<uint8_t> word_store_;  // on the heap, where sanitizers see its bounds
  std::vector<uint32_t> word_text_;   // store offset by word number
  std::vector<uint8_t> word_length_;  // low 8 bits of the length by word number
  int32_t next_word_number_ = 1;
  std::vector<uint32_t> used_slots_;  // slots a load has filled, cleared by the next load

  std::array<uint8_t, 256> is_special_{};
  std::array<uint8_t, 256> is_code_byte_{};
  std::array<int32_t, 256> symbol_rank_{};

  std::span<const uint8_t> input_;
  int32_t current_symbol_ = -1;
  size_t input_pos_ = 0;
  bool capital_next_ = false;
  int32_t caps_mode_ = 0;
  int32_t pending_space_ = -1;
  std::array<uint8_t, 256> word_buf_{};
  int32_t word_len_ = 0;
  std::array<uint8_t, kOutBufBytes> out_buf_{};
  size_t out_fill_ = 0;
  size_t out_read_ = 0;
  ExpanderState expander_state_ = ExpanderState::kNotStarted;
  Status status_;
};

inline constexpr const char* kCorruptionMessage = "File is corrupted!";

}  // namespace quire
