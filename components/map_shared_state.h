#pragma once
// State that every context history map of one model reads and writes: the two
// shared adaptive tables, the per-bit position counter that picks their rows
// and the slot replacement policy, the switch between the five- and four-input
// forms, and the model's random generator. The predictor owns one instance and
// hands it to each map, so two models in one process never interfere.
#include <cstddef>
#include <cstdint>

#include "coding/numeric.h"
#include "components/shared_tables.h"
#include "format/layout.h"

namespace quire {

// Which form of the variant-A state inputs process_bit_a adds: 0 the
// four-input form, any other value the five-input form.
enum class StateInputMode : int32_t {
  kFourInputs = 0,
  kFiveInputs = 1,          // the start value
  kFiveInputsRestored = 3,  // what the text model sets after its four-input maps
};

struct MapSharedState {
  explicit MapSharedState(LaggedRandom& random_source, size_t size_cap = 0)
      : random(&random_source), map_size_cap(size_cap) {}

  // The tables and the two switches; the random source is its owner's.
  void visit_state(StateVisitor& v) {
    tables.visit_state(v);
    v.field(context_counter, 0, kTableRows - 1);
    v.field(state_input_mode, StateInputMode::kFourInputs, StateInputMode::kFiveInputsRestored);
  }

  SharedTables tables;
  // Position of the next context slot in this bit's processing order (0..74).
  // The predictor sets it to 0 before the first map of every bit.
  int context_counter = 0;
  StateInputMode state_input_mode = StateInputMode::kFiveInputs;
  LaggedRandom* random;
  // ModelSizes::table_size_cap: when not 0, every map's bucket array is cut
  // to at most this many bytes, which changes the model's results.
  size_t map_size_cap;
};

}  // namespace quire
