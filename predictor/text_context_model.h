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

  explicit TextContextModel(MapSharedState& shared);

  // At the first bit of a byte: the text state, the contexts of all maps.
  void byte_step(const CodingState& s);
  // Adds inputs 48 to 439; the mixer holds the 48 order inputs.
  template <class Mixer>
  void bit_step(Mixer& mixer, const CodingState& s, int match_length);

  // Starts fetching the direct-map cells of the coming bit_step.
  void prefetch_direct_cells(int partial_byte) const {
#pragma GCC unroll 11
    for (const DirectBitMap& d : direct_maps_) d.prefetch_cell(partial_byte);
  }

  const TextState& text() const { return text_; }
  // Bucket storage reused as the expansion buffer once decoding is over.
  ContextHistoryMap& text_map_4() { return *maps_[3]; }

 private:
  void set_contexts(const CodingState& s);
  void select_rows(const CodingState& s);
  // Inputs 330 to 339 and the one at kDirectCopyInput.
  template <class Mixer>
  void direct_inputs(Mixer& mixer, const CodingState& s);
  ContextHistoryMap& map(int number) { return *maps_[number - 1]; }

  // Maps driven by variant-A bit histories; the others use variant B.
  static constexpr bool uses_variant_a(int number) {
    return number == 5 || number == 6 || number == 8 || number >= 10;
  }

  template <int kNumber, class Mixer, class Bit>
  void process(Mixer& mixer, const CodingState& s, Bit bit) {
    ContextHistoryMap& m = map(kNumber);
    if constexpr (uses_variant_a(kNumber))
      m.process_bit_a(mixer, s.partial_byte, s.byte1, s.last_bit, bit);
    else
      m.process_bit_b(mixer, s.partial_byte, s.byte1, s.last_bit, bit);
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
  std::array<std::unique_ptr<ContextHistoryMap>, kMapCount> maps_;
  TextState text_;
};

// The last direct-map input is not appended: it replaces a dropped input of
// text_map_7, as a long match's input (bit_step) replaces another one.
template <class Mixer>
void TextContextModel::direct_inputs(Mixer& mixer, const CodingState& s) {
  // The state read once: the cell stores below could alias it.
  const int bit = s.last_bit, partial = s.partial_byte;
  const DirectBitMap::Rate rate = DirectBitMap::rate_at(s.history_pos);
  int16_t* in = mixer.inputs();
  int16_t* appended = in + mixer.input_top();
#pragma GCC unroll 10
  for (int k = 0; k < kDirectMapCount - 1; ++k)
    appended[k] = static_cast<int16_t>(direct_maps_[k].predict_update(bit, partial, rate));
  in[kDirectCopyInput] = static_cast<int16_t>(direct_maps_[kDirectMapCount - 1].predict_update(bit, partial, rate));
  mixer.set_input_top(mixer.input_top() + kDirectMapCount - 1);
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
