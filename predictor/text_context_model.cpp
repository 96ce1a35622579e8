#include "predictor/text_context_model.h"

#include <algorithm>

namespace quire {

namespace {

// text_map_1 .. text_map_17, in the order of their per-bit calls.
constexpr MapConfig map_configs[TextContextModel::kMapCount] = {
    {67108864, 1, 6, 30, 1},  {67108864, 1, 8, 30, 1},   {67108864, 4, 7, 26, 1},
    {134217728, 5, 8, 25, 1}, {33554432, 6, 8, 25, 1},   {2097152, 7, 10, 25, 1},
    {134217728, 15, 8, 25, 1}, {33554432, 1, 13, 28, 1}, {33554432, 2, 7, 25, 1},
    {524288, 6, 8, 24, 1},    {32768, 4, 7, 20, 0},      {65536, 4, 0, 10, 1},
    {16384, 2, 6, 22, 1},     {8192, 4, 7, 17, 1},       {262144, 3, 6, 24, 1},
    {131072, 2, 5, 24, 1},    {524288, 1, 4, 24, 1}};

struct DirectConfig {
  uint32_t size_bytes;
  int weight;
};

// direct_map_1 .. direct_map_11.
constexpr DirectConfig direct_configs[TextContextModel::kDirectMapCount] = {
    {0x20000, 16}, {0x20000, 11}, {0x20000, 12}, {0x8000, 13}, {0x10000, 9}, {0x20000, 10},
    {0x2000, 10},  {0x8000, 14},  {0x1000, 12},  {0x10000, 12}, {0x20000, 10}};

template <size_t... K>
std::array<DirectBitMap, sizeof...(K)> make_direct_maps(const ModelSizes& sizes, std::index_sequence<K...>) {
  return {DirectBitMap(static_cast<uint32_t>(sizes.capped(direct_configs[K].size_bytes)), direct_configs[K].weight)...};
}

}  // namespace

TextContextModel::TextContextModel(MapSharedState& shared)
    : shared_(shared), direct_maps_(make_direct_maps(ModelSizes(shared.map_size_cap), std::make_index_sequence<kDirectMapCount>{})) {
  for (int k = 0; k < kMapCount; ++k)
    maps_[k] = std::make_unique<ContextHistoryMap>(shared, map_configs[k]);
}

void TextContextModel::reset() {
  for (DirectBitMap& d : direct_maps_) d.reset();
  for (auto& m : maps_) m->reset();
  text_.reset();
  byte_inputs_ = ByteInputs{};
}

void TextContextModel::byte_step(const CodingState& s) {
  begin_byte(s);
  for (int number = 1; number <= kMapCount; ++number) set_map_contexts(number);
}

void TextContextModel::begin_byte(const CodingState& s) {
  text_.advance(s);
  gather_byte_inputs(s);
  text_.end_sentence();
  select_rows(s);
}

void TextContextModel::gather_byte_inputs(const CodingState& s) {
  const TextState& t = text_;
  ByteInputs& x = byte_inputs_;
  x.byte1 = static_cast<uint32_t>(s.byte1);
  x.last2 = s.last4 & 0xFFFF;
  x.last3 = s.last4 & 0xFFFFFF;
  x.last4 = s.last4;
  x.byte_pair = static_cast<uint32_t>(s.byte2) * 256 + x.byte1;
  x.byte5 = static_cast<uint32_t>(s.byte5);
  x.c2 = s.class2_history;
  x.c3 = s.class3_history;
  x.boundary = s.boundary_class_history;
  x.echo = s.echo_history;
  x.token = t.word_token;
  x.w0 = t.word_hash;
  x.w1 = t.word1_hash;
  x.w2 = t.word2_hash;
  x.w3 = t.word3_hash;
  x.first_word = t.first_word_hash;
  x.column = static_cast<uint32_t>(t.column);
  x.lsc = static_cast<uint32_t>(t.line_start_char);
  x.kind = static_cast<uint32_t>(t.line_start_kind);
  x.flag = static_cast<uint32_t>(t.line_start_flag);
  x.half_spaces = static_cast<uint32_t>(t.space_count / 2);
  x.byte_above = static_cast<uint32_t>(t.byte_above);
  x.follow1 = t.follow1_ctx;
  x.follow2 = t.follow2_ctx;
  x.successor = t.word_successor_ctx;
  x.last_seen = text_.take_last_seen(s);
  x.bracket = s.bracket_flag != 0;
  x.word = s.word_flag != 0;
}

void TextContextModel::set_map_contexts(int number) {
  const ByteInputs& x = byte_inputs_;
  const uint32_t byte1 = x.byte1, last2 = x.last2, last3 = x.last3, byte_pair = x.byte_pair;
  const uint32_t c2 = x.c2, c3 = x.c3, echo = x.echo, token = x.token;
  const uint32_t w0 = x.w0, w1 = x.w1, w2 = x.w2, w3 = x.w3;
  const uint32_t column = x.column, lsc = x.lsc, kind = x.kind, flag = x.flag;
  const bool bracket = x.bracket, word = x.word;
  // The notes below: the token is the word so far, or the last byte when that
  // is no word byte; classes are the 3-bit byte classes unless 2-bit is said;
  // the pair is the last two bytes, with a mark before the last one as 0x2E;
  // "after a bracket" and "word-like" are the kinds bracket_flag and word_flag
  // give the last byte.
  switch (number) {
    case 1:
      // the token with the last two words (0 unless the last byte is word-like)
      map(1).set_context_a16(word ? token + 79 * w1 + 71 * w2 : 0);
      return;
    case 2:
      // the word so far with the last word (0 after a bracket)
      map(2).set_context_b19(bracket ? 0 : 91 * w1 - 89 * w0);
      return;
    case 3: {
      ContextHistoryMap& m3 = map(3);
      // the last three bytes with the line's first byte
      m3.set_context_a16((last3 << 7) | lsc);
      // the last two bytes with the last word and the third last word
      m3.set_context_a19(16381 * last2 + 73 * w1 + 61 * w3);
      // the bytes that followed the last two bytes at their two previous occurrences
      m3.set_context_b16(x.follow2 >> 16);
      // the word that followed the last word's code before, with the token (0 after a bracket)
      m3.set_context_a21(bracket ? 0 : x.successor + token);
      return;
    }
    case 4: {
      ContextHistoryMap& m4 = map(4);
      // the token with the second last word
      m4.set_context_a16(token + w2);
      // the last byte with the classes of the seven before it (0 after a bracket)
      m4.set_context_b19(bracket ? 0 : byte1 + ((c3 & 0xFFFFF8) << 5));
      // the last three bytes with the 2-bit classes of the 4th to 7th last bytes
      m4.set_context_a19(((c2 & 0x3FC0) << 18) + last3);
      // the last two bytes with the byte that followed them last time (0 after a bracket)
      m4.set_context_b16(bracket ? 0 : x.follow2 & 0xFFFFFF);
      // the classes of the last ten bytes
      m4.set_context_a21(c3 & 0x3FFFFFFF);
      return;
    }
    case 5: {
      ContextHistoryMap& m5 = map(5);
      // the third and fourth newest bytes of the echo history
      m5.set_context_b19(echo >> 16);
      // the classes of the last three bytes with the line's first byte
      m5.set_context_b16(((c3 & 0x1FF) << 9) + lsc);
      // the last two words with the classes of the last five bytes
      m5.set_context_a21(1021 * w1 + 2039 * (c3 & 0x7FFF) + 991 * w2);
      // the last byte, the classes of the two before it and the line-start flag
      m5.set_context_a16(flag + (c3 & 0x1F8) + (byte1 << 15));
      // the last two bytes with the classes of the two before them (0 after a bracket)
      m5.set_context_a19(bracket ? 0 : ((c3 & 0xFC0) << 10) + last2);
      // the first word of the line or sentence with the token
      m5.set_context_b19(4091 * x.first_word + token);
      return;
    }
    case 6: {
      ContextHistoryMap& m6 = map(6);
      // the class of the last byte
      m6.set_context_a16(c3 & 7);
      // the column with the last byte
      m6.set_context_b19((column << 8) | byte1);
      // the column after a space
      m6.set_context_a19(byte1 == 0x20 ? column : 0);
      // the word so far with the last two words (0 after a bracket)
      m6.set_context_b16(bracket ? 0 : 16127 * w1 + 4079 * w0 + 65519 * w2);
      // the line's first byte
      m6.set_context_a21(lsc << 7);
      // the boundary classes of the last two bytes
      m6.set_context_a16((x.boundary & 0xF) << 9);
      // the token with the last word (0 unless the last byte is word-like)
      m6.set_context_b19(word ? token + 6143 * w1 : 0);
      return;
    }
    case 7: {
      ContextHistoryMap& m7 = map(7);
      // the token with the second and third last words (0 after a bracket)
      m7.set_context_a16(bracket ? 0 : token + 67 * w2 + 59 * w3);
      // the last two bytes with half the count of spaces among the last 32 bytes
      m7.set_context_b19((last2 << 6) + x.half_spaces);
      // the last byte with the classes of the five before it
      m7.set_context_b16(byte1 + ((c3 & 0x3FFF8) << 5));
      // the last byte with the bytes that followed it at its two previous occurrences
      m7.set_context_a19(x.follow1 & 0xFFFFFF);
      // the classes of the last seven bytes with the line's kind
      m7.set_context_b16(((c3 & 0x1FFFFF) << 10) | kind);
      // the 2-bit classes of the last sixteen bytes
      m7.set_context_a21(c2);
      // the newest and third newest bytes of the echo history
      m7.set_context_a16(echo & 0xFF00FF);
      // the newest and fourth newest bytes of the echo history
      m7.set_context_b19(echo & 0xFF0000FF);
      // the second and third newest bytes of the echo history
      m7.set_context_a19(echo & 0xFFFF00);
      // the second and fourth last bytes
      m7.set_context_b16(x.last4 & 0xFF00FF00);
      // the last byte with the fifth last
      m7.set_context_a21((byte1 << 13) + x.byte5);
      // the last two bytes
      m7.set_context_a16(last2);
      // the byte that followed the last byte at its previous occurrence
      m7.set_context_b19(x.follow1 & 0xFF00);
      // the last two bytes with the line's kind
      m7.set_context_a19((last2 << 9) | kind);
      // the last byte with the byte that followed it at its previous occurrence
      m7.set_context_b16(x.follow1 & 0xFFFF);
      return;
    }
    case 8:
      // the word so far
      map(8).set_context_a16(w0);
      return;
    case 9: {
      ContextHistoryMap& m9 = map(9);
      // the last byte with the 2-bit classes of the twelve before it
      m9.set_context_b19(byte1 + ((c2 & 0x3FFFFFC) << 6));
      // the last byte with its followers at its three previous occurrences (0 after a bracket)
      m9.set_context_a21(bracket ? 0 : x.follow1);
      return;
    }
    case 10: {
      ContextHistoryMap& m10 = map(10);
      // the last two bytes with the bytes that followed them at their two previous occurrences
      m10.set_context_a16(x.follow2);
      // the newest byte of the echo history with the high bits of the three before it
      m10.set_context_b19(echo & 0x8080F0FF);
      // the token with the last word
      m10.set_context_a19(w1 + token);
      // the classes of the last nine bytes
      m10.set_context_b16(c3 << 5);
      // the class of the last byte, the line's kind and the column
      m10.set_context_a21((((c3 & 7) | (kind << 8)) << 7) | column);
      // the classes of the last two bytes, the column and the byte above it in the previous line
      m10.set_context_a16((((c3 & 0x3F) | (column << 10)) << 9) | x.byte_above);
      return;
    }
    case 11: {
      ContextHistoryMap& m11 = map(11);
      // the last byte with the line's kind
      m11.set_context_a16((kind << 9) | byte1);
      // the pair
      m11.set_context_a16(byte_pair << 8);
      // the boundary classes of the last eight bytes
      m11.set_context_a16(x.boundary & 0xFFFF);
      // the last three bytes
      m11.set_context_a16(last3 << 3);
      return;
    }
    case 12: {
      ContextHistoryMap& m12 = map(12);
      // the last byte with the class of the one before it
      m12.set_context_a16(byte1 + ((c3 & 0x38) << 6));
      // the last byte
      m12.set_context_a16(byte1 << 8);
      // the pair
      m12.set_context_a16(byte_pair << 16);
      // the classes of the last four bytes
      m12.set_context_a16((c3 & 0xFFF) << 8);
      return;
    }
    case 13: {
      ContextHistoryMap& m13 = map(13);
      // the last byte with the distance back to its previous occurrence
      m13.set_context_a16((byte1 << 8) | (x.last_seen >> 2));
      // the pair with the line's kind
      m13.set_context_a16((byte_pair << 7) | kind);
      return;
    }
    case 14: {
      ContextHistoryMap& m14 = map(14);
      // the pair
      m14.set_context_a16(byte_pair);
      // the classes of the last five bytes
      m14.set_context_a16((c3 & 0x7FFF) << 3);
      // the last byte
      m14.set_context_a16(byte1 << 16);
      // the 2-bit class of the last byte
      m14.set_context_a16(c2 & 3);
      return;
    }
    case 15: {
      ContextHistoryMap& m15 = map(15);
      // the pair
      m15.set_context_a16(byte_pair << 3);
      // the last byte with the line's first byte
      m15.set_context_a16((lsc << 11) | byte1);
      // the last three bytes
      m15.set_context_a16(last3);
      return;
    }
    case 16: {
      ContextHistoryMap& m16 = map(16);
      // the pair
      m16.set_context_a16(byte_pair << 5);
      // the four bytes of the echo history
      m16.set_context_a16(echo);
      return;
    }
    case 17:
      // the last four bytes
      map(17).set_context_a16(x.last4);
      return;
    default:
      return;
  }
}

void TextContextModel::select_rows(const CodingState& s) {
  const TextState& t = text_;
  const uint32_t c2 = s.class2_history, c3 = s.class3_history, wch = t.word_char_history;
  const uint32_t rows[kDirectMapCount] = {
      static_cast<uint32_t>(s.byte1),
      static_cast<uint32_t>(s.byte2),
      static_cast<uint32_t>(s.byte3),
      c3 & 0x3F,
      wch & 0x7F,
      (c3 & 7) + 2 * (c2 & 0xC) + 8 * (wch & 0x1C),
      c2 & 0xF,
      static_cast<uint32_t>(s.bracket_flag * t.word_count),
      s.byte1 == 0x20 ? static_cast<uint32_t>(t.column) : 0,
      static_cast<uint32_t>(t.line_start_char),
      static_cast<uint32_t>(t.line_start_flag) + 2 * (c3 & 7) + 4 * (s.boundary_class_history & 0x3C)};
  for (int k = 0; k < kDirectMapCount; ++k) direct_maps_[k].select_row(rows[k]);
}

}  // namespace quire
