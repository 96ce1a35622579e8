#pragma once
// Word, line and character-class contexts of the decoded text for seventeen
// context history maps and eleven direct bit maps: inputs 48 to 439.
#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "components/context_history_map.h"
#include "components/direct_bit_map.h"
#include "components/map_shared_state.h"
#include "predictor/coding_state.h"
#include "predictor/input_shaping.h"
#include "predictor/text_state.h"

namespace quire {

class TextContextModel {
 public:
  static constexpr int kMapCount = 17;
  static constexpr int kDirectMapCount = 11;
  // A match at least this long lends its input to a dropped input of text_map_7.
  static constexpr int kLongMatch = 18;

  // Maps driven by variant-A bit histories; the others use variant B.
  static constexpr bool uses_variant_a(int number) {
    return number == 5 || number == 6 || number == 8 || number >= 10;
  }

  explicit TextContextModel(MapSharedState& shared);

  // Back to the state of a new model.
  void reset();

  // At the first bit of a byte: the text state, the contexts of all maps.
  void byte_step(const CodingState& s);
  // The same in two steps, for a model run in lanes: begin_byte (the text
  // state, what the contexts are made of, the direct-map rows), then
  // set_map_contexts for every map, by the lane that runs it.
  void begin_byte(const CodingState& s);
  void set_map_contexts(int number);
  // Adds inputs 48 to 439; the mixer holds the 48 order inputs.
  template <class Mixer>
  void bit_step(Mixer& mixer, const CodingState& s, int match_length);

  // Starts fetching the direct-map cells of the coming bit_step.
  void prefetch_direct_cells(int partial_byte) const {
#pragma GCC unroll 11
    for (const DirectBitMap& d : direct_maps_) d.prefetch_cell(partial_byte);
  }

  // One map's per-bit work alone, at its fixed inputs, for a model run in
  // lanes: sink's input_top is where the map's inputs start.
  template <class Sink, class Bit>
  void process_map(int number, Sink& sink, int partial_byte, int byte1, int last_bit, Bit bit);
  // The ten appended direct-map inputs written from in on; returns the last
  // map's input, which replaces a dropped input of text_map_7.
  int direct_inputs_at(int16_t* in, const CodingState& s);

  // The maps, the direct maps and the text state; the byte inputs are made
  // anew at every byte before they are read.
  void visit_state(StateVisitor& v) {
    for (DirectBitMap& d : direct_maps_) d.visit_state(v);
    for (auto& m : maps_) m->visit_state(v);
    text_.visit_state(v);
  }

  ContextHistoryMap& map(int number) { return *maps_[number - 1]; }
  const TextState& text() const { return text_; }
  // Bucket storage reused as the expansion buffer once decoding is over.
  ContextHistoryMap& text_map_4() { return *maps_[3]; }

 private:
  // What the maps' contexts are made of, read once at the first bit of a byte.
  struct ByteInputs {
    uint32_t byte1, last2, last3, last4, byte_pair, byte5;
    uint32_t c2, c3, boundary, echo;
    uint32_t token, w0, w1, w2, w3, first_word;
    uint32_t column, lsc, kind, flag, half_spaces, byte_above;
    uint32_t follow1, follow2, successor, last_seen;
    bool bracket, word;
  };
  void gather_byte_inputs(const CodingState& s);
  void select_rows(const CodingState& s);
  // Inputs 330 to 339 and the one at kDirectCopyInput.
  template <class Mixer>
  void direct_inputs(Mixer& mixer, const CodingState& s);

  template <int kNumber, class Mixer, class Bit>
  void process(Mixer& mixer, const CodingState& s, Bit bit) {
    process<kNumber>(mixer, s.partial_byte, s.byte1, s.last_bit, bit);
  }
  template <int kNumber, class Mixer, class Bit>
  void process(Mixer& mixer, int partial_byte, int byte1, int last_bit, Bit bit) {
    ContextHistoryMap& m = map(kNumber);
    if constexpr (uses_variant_a(kNumber))
      m.process_bit_a(mixer, partial_byte, byte1, last_bit, bit);
    else
      m.process_bit_b(mixer, partial_byte, byte1, last_bit, bit);
  }
  // The maps first to last, unrolled: each call knows its variant and the bit position.
  template <class Mixer, class Bit, int... kNumbers>
  void process_maps(Mixer& mixer, const CodingState& s, Bit bit,
                    std::integer_sequence<int, kNumbers...>) {
    (process<kNumbers>(mixer, s, bit), ...);
  }

  MapSharedState& shared_;
  // Held in place, not behind pointers: each per-bit step saves a load.
  std::array<DirectBitMap, kDirectMapCount> direct_maps_;
  // Apart from the direct maps, which lane 0 writes at every bit.
  alignas(64) std::array<std::unique_ptr<ContextHistoryMap>, kMapCount> maps_;
  alignas(64) TextState text_;
  alignas(64) ByteInputs byte_inputs_{};
};

// The last direct-map input is not appended: it replaces a dropped input of
// text_map_7, as a long match's input (bit_step) replaces another one.
inline int TextContextModel::direct_inputs_at(int16_t* in, const CodingState& s) {
  // The state read once: the cell stores below could alias it.
  const int bit = s.last_bit, partial = s.partial_byte;
  const DirectBitMap::Rate rate = DirectBitMap::rate_at(s.history_pos);
#pragma GCC unroll 10
  for (int k = 0; k < kDirectMapCount - 1; ++k)
    in[k] = static_cast<int16_t>(direct_maps_[k].predict_update(bit, partial, rate));
  return direct_maps_[kDirectMapCount - 1].predict_update(bit, partial, rate);
}

// The last direct-map input is not appended: it replaces a dropped input of
// text_map_7, as a long match's input (bit_step) replaces another one.
template <class Mixer>
void TextContextModel::direct_inputs(Mixer& mixer, const CodingState& s) {
  int16_t* in = mixer.inputs();
  const int top = mixer.input_top();
  in[kDirectCopyInput] = static_cast<int16_t>(direct_inputs_at(in + top, s));
  mixer.set_input_top(top + kDirectMapCount - 1);
}

template <class Sink, class Bit>
void TextContextModel::process_map(int number, Sink& sink, int partial_byte, int byte1, int last_bit, Bit bit) {
  switch (number) {
    case 1: return process<1>(sink, partial_byte, byte1, last_bit, bit);
    case 2: return process<2>(sink, partial_byte, byte1, last_bit, bit);
    case 3: return process<3>(sink, partial_byte, byte1, last_bit, bit);
    case 4: return process<4>(sink, partial_byte, byte1, last_bit, bit);
    case 5: return process<5>(sink, partial_byte, byte1, last_bit, bit);
    case 6: return process<6>(sink, partial_byte, byte1, last_bit, bit);
    case 7: return process<7>(sink, partial_byte, byte1, last_bit, bit);
    case 8: return process<8>(sink, partial_byte, byte1, last_bit, bit);
    case 9: return process<9>(sink, partial_byte, byte1, last_bit, bit);
    case 10: return process<10>(sink, partial_byte, byte1, last_bit, bit);
    case 11: return process<11>(sink, partial_byte, byte1, last_bit, bit);
    case 12: return process<12>(sink, partial_byte, byte1, last_bit, bit);
    case 13: return process<13>(sink, partial_byte, byte1, last_bit, bit);
    case 14: return process<14>(sink, partial_byte, byte1, last_bit, bit);
    case 15: return process<15>(sink, partial_byte, byte1, last_bit, bit);
    case 16: return process<16>(sink, partial_byte, byte1, last_bit, bit);
    default: return process<17>(sink, partial_byte, byte1, last_bit, bit);
  }
}

template <class Mixer>
void TextContextModel::bit_step(Mixer& mixer, const CodingState& s, int match_length) {
  at_bit_position(s.bit_index, [&](auto bit) {
    process_maps(mixer, s, bit, std::integer_sequence<int, 1, 2, 3, 4, 5, 6, 7, 8, 9>{});
    shared_.state_input_mode = StateInputMode::kFourInputs;
    process<10>(mixer, s, bit);
    direct_inputs(mixer, s);
    int16_t* in = mixer.inputs();
    in[kMatchCopyInput] = match_length >= kLongMatch ? in[kRepeatInputB] : 0;
    process_maps(mixer, s, bit, std::integer_sequence<int, 11, 12, 13, 14, 15, 16, 17>{});
    shared_.state_input_mode = StateInputMode::kFiveInputsRestored;
  });
}

}  // namespace quire
