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
std::array<DirectBitMap, sizeof...(K)> make_direct_maps(std::index_sequence<K...>) {
  return {DirectBitMap(direct_configs[K].size_bytes, direct_configs[K].weight)...};
}

}  // namespace

TextContextModel::TextContextModel(MapSharedState& shared)
    : shared_(shared), direct_maps_(make_direct_maps(std::make_index_sequence<kDirectMapCount>{})) {
  for (int k = 0; k < kMapCount; ++k)
    maps_[k] = std::make_unique<ContextHistoryMap>(shared, map_configs[k]);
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
  switch (number) {
    case 1:
    map(1).set_context_a16(word ? token + 79 * w1 + 71 * w2 : 0);
      return;
    case 2:
    map(2).set_context_b19(bracket ? 0 : 91 * w1 - 89 * w0);
      return;
    case 3: {
    ContextHistoryMap& m3 = map(3);
    m3.set_context_a16((last3 << 7) | lsc);
    m3.set_context_a19(16381 * last2 + 73 * w1 + 61 * w3);
    m3.set_context_b16(x.follow2 >> 16);
    m3.set_context_a21(bracket ? 0 : x.successor + token);
      return;
    }
    case 4: {
    ContextHistoryMap& m4 = map(4);
    m4.set_context_a16(token + w2);
    m4.set_context_b19(bracket ? 0 : byte1 + ((c3 & 0xFFFFF8) << 5));
    m4.set_context_a19(((c2 & 0x3FC0) << 18) + last3);
    m4.set_context_b16(bracket ? 0 : x.follow2 & 0xFFFFFF);
    m4.set_context_a21(c3 & 0x3FFFFFFF);
      return;
    }
    case 5: {
    ContextHistoryMap& m5 = map(5);
    m5.set_context_b19(echo >> 16);
    m5.set_context_b16(((c3 & 0x1FF) << 9) + lsc);
    m5.set_context_a21(1021 * w1 + 2039 * (c3 & 0x7FFF) + 991 * w2);
    m5.set_context_a16(flag + (c3 & 0x1F8) + (byte1 << 15));
    m5.set_context_a19(bracket ? 0 : ((c3 & 0xFC0) << 10) + last2);
    m5.set_context_b19(4091 * x.first_word + token);
      return;
    }
    case 6: {
    ContextHistoryMap& m6 = map(6);
    m6.set_context_a16(c3 & 7);
    m6.set_context_b19((column << 8) | byte1);
    m6.set_context_a19(byte1 == 0x20 ? column : 0);
    m6.set_context_b16(bracket ? 0 : 16127 * w1 + 4079 * w0 + 65519 * w2);
    m6.set_context_a21(lsc << 7);
    m6.set_context_a16((x.boundary & 0xF) << 9);
    m6.set_context_b19(word ? token + 6143 * w1 : 0);
      return;
    }
    case 7: {
    ContextHistoryMap& m7 = map(7);
    m7.set_context_a16(bracket ? 0 : token + 67 * w2 + 59 * w3);
    m7.set_context_b19((last2 << 6) + x.half_spaces);
    m7.set_context_b16(byte1 + ((c3 & 0x3FFF8) << 5));
    m7.set_context_a19(x.follow1 & 0xFFFFFF);
    m7.set_context_b16(((c3 & 0x1FFFFF) << 10) | kind);
    m7.set_context_a21(c2);
    m7.set_context_a16(echo & 0xFF00FF);
    m7.set_context_b19(echo & 0xFF0000FF);
    m7.set_context_a19(echo & 0xFFFF00);
    m7.set_context_b16(x.last4 & 0xFF00FF00);
    m7.set_context_a21((byte1 << 13) + x.byte5);
    m7.set_context_a16(last2);
    m7.set_context_b19(x.follow1 & 0xFF00);
    m7.set_context_a19((last2 << 9) | kind);
    m7.set_context_b16(x.follow1 & 0xFFFF);
      return;
    }
    case 8:
    map(8).set_context_a16(w0);
      return;
    case 9: {
    ContextHistoryMap& m9 = map(9);
    m9.set_context_b19(byte1 + ((c2 & 0x3FFFFFC) << 6));
    m9.set_context_a21(bracket ? 0 : x.follow1);
      return;
    }
    case 10: {
    ContextHistoryMap& m10 = map(10);
    m10.set_context_a16(x.follow2);
    m10.set_context_b19(echo & 0x8080F0FF);
    m10.set_context_a19(w1 + token);
    m10.set_context_b16(c3 << 5);
    m10.set_context_a21((((c3 & 7) | (kind << 8)) << 7) | column);
    m10.set_context_a16((((c3 & 0x3F) | (column << 10)) << 9) | x.byte_above);
      return;
    }
    case 11: {
    ContextHistoryMap& m11 = map(11);
    m11.set_context_a16((kind << 9) | byte1);
    m11.set_context_a16(byte_pair << 8);
    m11.set_context_a16(x.boundary & 0xFFFF);
    m11.set_context_a16(last3 << 3);
      return;
    }
    case 12: {
    ContextHistoryMap& m12 = map(12);
    m12.set_context_a16(byte1 + ((c3 & 0x38) << 6));
    m12.set_context_a16(byte1 << 8);
    m12.set_context_a16(byte_pair << 16);
    m12.set_context_a16((c3 & 0xFFF) << 8);
      return;
    }
    case 13: {
    ContextHistoryMap& m13 = map(13);
    m13.set_context_a16((byte1 << 8) | (x.last_seen >> 2));
    m13.set_context_a16((byte_pair << 7) | kind);
      return;
    }
    case 14: {
    ContextHistoryMap& m14 = map(14);
    m14.set_context_a16(byte_pair);
    m14.set_context_a16((c3 & 0x7FFF) << 3);
    m14.set_context_a16(byte1 << 16);
    m14.set_context_a16(c2 & 3);
      return;
    }
    case 15: {
    ContextHistoryMap& m15 = map(15);
    m15.set_context_a16(byte_pair << 3);
    m15.set_context_a16((lsc << 11) | byte1);
    m15.set_context_a16(last3);
      return;
    }
    case 16: {
    ContextHistoryMap& m16 = map(16);
    m16.set_context_a16(byte_pair << 5);
    m16.set_context_a16(echo);
      return;
    }
    case 17:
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
