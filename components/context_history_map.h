#pragma once
// Hashed context -> bit-history map. The owner sets up to K contexts at the
// first bit of each byte; per bit the map steps each context's previous state
// with the decoded bit, finds the state for the coming bit (searching a bucket
// at bit positions 0, 2 and 5), keeps a record of the byte that last followed
// the context, and adds one run input and four or five state inputs per context
// to the mixer, training the shared tables on the way.
//
// Per-bit parameters, read from the coding state by the caller:
//   partial_byte  1 followed by the bits of the current byte decoded so far
//   byte1         the last completed byte
//   last_bit      the bit just decoded (0 or 1)
//   bit_index     number of bits of the current byte decoded so far (0..7)
// Sink is anything with `void add_input(int)` (the mixer, or a recorder).
#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "coding/numeric.h"
#include "components/bit_history.h"
#include "components/context_bucket.h"
#include "components/map_shared_state.h"
#include "components/zeroed_buffer.h"

namespace quire {

// A sink whose input list can be written in place: the map then stores each
// context's inputs straight into it and advances input_top once per call,
// which gives the same list as one add_input per value.
template <class Sink>
concept InputArraySink = requires(Sink& s, int top) {
  { s.inputs() } -> std::same_as<int16_t*>;
  { s.input_top() } -> std::convertible_to<int>;
  s.set_input_top(top);
};

// A bit position known when the code is compiled.
template <int j>
using BitPosition = std::integral_constant<int, j>;

// Calls f(BitPosition<bit_index>{}): a caller that runs several maps per bit
// chooses their loops once.
template <class F>
decltype(auto) at_bit_position(int bit_index, F&& f) {
  switch (bit_index & 7) {
    case 0: return f(BitPosition<0>{});
    case 1: return f(BitPosition<1>{});
    case 2: return f(BitPosition<2>{});
    case 3: return f(BitPosition<3>{});
    case 4: return f(BitPosition<4>{});
    case 5: return f(BitPosition<5>{});
    case 6: return f(BitPosition<6>{});
    default: return f(BitPosition<7>{});
  }
}

// State inputs as whole values of the state's probability a (or its group's
// probability g), four signed 16-bit lanes packed in one word, so that one
// load and one mask give four inputs.
namespace detail {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "input lanes are laid out for one of the two byte orders");

// Bit offset of lane k in a word of n 16-bit lanes: the words are copied
// straight into the input list, so their bytes in memory must be the lanes in
// order on either byte order. A constant, not a call: the tables are built at
// compile time within the compilers' evaluation budgets.
template <int k, int n>
inline constexpr int kLaneShift = std::endian::native == std::endian::little ? 16 * k : 16 * (n - 1 - k);

constexpr uint64_t pack_lanes(int l0, int l1, int l2, int l3) {
  return uint64_t{static_cast<uint16_t>(l0)} << kLaneShift<0, 4> |
         uint64_t{static_cast<uint16_t>(l1)} << kLaneShift<1, 4> |
         uint64_t{static_cast<uint16_t>(l2)} << kLaneShift<2, 4> |
         uint64_t{static_cast<uint16_t>(l3)} << kLaneShift<3, 4>;
}

// Lane k of a two-lane word.
template <int k>
constexpr uint32_t pair_lane(int value) {
  return uint32_t{static_cast<uint16_t>(value)} << kLaneShift<k, 2>;
}

// Per state kind and a: variant B's first four state inputs, the lanes a kind
// lacks already zero.
struct InputTables {
  std::array<std::array<uint64_t, 4096>, 4> b;
  // Variant A's five-input form per kind and a: (5L)/16, (6a - 12288)/64 and
  // L/4, lanes a kind lacks zero; per kind and g: the flag input (lane 0)
  // and logit[g]/4 (lane 1), zero where the kind has none.
  std::array<std::array<uint64_t, 4096>, 4> a5;
  std::array<std::array<uint32_t, 4096>, 4> g5;
  // Variant A's four-input form per kind and a: (9L)/32 and (5L)/32 with the
  // sign of the state's flag, lanes a kind lacks zero (the no-state value in
  // lane 3 for kNoState); and per kind and g the flag input of lane 2.
  std::array<std::array<uint64_t, 4096>, 4> a4;
  std::array<std::array<uint16_t, 4096>, 4> g4;
};

constexpr InputTables build_input_tables() {
  InputTables t{};
  for (int a = 0; a < 4096; ++a) {
    const int L = logit[a];
    t.b[kBothSeen][a] = pack_lanes(5 * L / 16, 7 * (2 * a - 4096) / 128, 0, 0);
    t.b[kOnesOnly][a] = pack_lanes(5 * L / 16, 7 * (2 * a - 4096) / 128, 3 * L / 16, (5 * a) >> 6);
    t.b[kZerosOnly][a] =
        pack_lanes(5 * L / 16, 7 * (2 * a - 4096) / 128, -3 * L / 16, -5 * (4096 - a) / 64);
    t.a5[kBothSeen][a] = pack_lanes(5 * L / 16, (6 * a - 12288) / 64, 0, 0);
    t.a5[kOnesOnly][a] = t.a5[kZerosOnly][a] = pack_lanes(5 * L / 16, (6 * a - 12288) / 64, L / 4, 0);
    const uint32_t g_logit = pair_lane<1>(L / 4);
    t.g5[kBothSeen][a] = g_logit;
    t.g5[kOnesOnly][a] = g_logit | pair_lane<0>((3 * a) >> 5);
    t.g5[kZerosOnly][a] = g_logit | pair_lane<0>((3 * a - 12288) / 32);
    t.a4[kNoState][a] = pack_lanes(0, 0, 0, 64);
    t.a4[kBothSeen][a] = pack_lanes(9 * L / 32, 0, 0, 0);
    t.a4[kOnesOnly][a] = pack_lanes(9 * L / 32, 5 * L / 32, 0, 0);
    t.a4[kZerosOnly][a] = pack_lanes(9 * L / 32, -5 * L / 32, 0, 0);
    t.g4[kOnesOnly][a] = static_cast<uint16_t>(a >> 4);
    t.g4[kZerosOnly][a] = static_cast<uint16_t>(-((4096 - a) >> 4));
  }
  return t;
}

// rate_table (every value fits 16 bits) with the count's increment beside it.
struct StateRates {
  std::array<uint16_t, 1024> rate;
  std::array<uint8_t, 1024> increment;
  uint32_t operator[](uint32_t n) const { return rate[n]; }
};
inline uint32_t count_increment(const StateRates& r, uint32_t n) { return r.increment[n]; }

// Copies of the constant tables that the per-context loop reads, side by side
// in one object: one base register then reaches them all, where separate
// tables need a register each and the loop spills.
struct LoopTables {
  std::array<StateRow, 2> step_a, step_b;
  StateInfoTable info_a, info_b;
  StateRates rate;
  // group_rate per group-table entry: its column's rate.
  std::array<int16_t, kTableRows * kGroupColumns> group_rate_at;
  std::array<uint8_t, 76> policy;
  // First entry of each position's row in the state and the group table.
  std::array<uint16_t, kTableRows> state_row, group_row;
  // All ones for a state, 0 for state 0 (no state).
  std::array<uint32_t, 256> present;
  // Sign of the run input per agreement code (see run_input): -1, +1, then 0.
  std::array<int8_t, 512> run_sign;
  // Variant B's fifth state input per kind.
  std::array<int16_t, 4> no_state5;
  InputTables inputs;
};

constexpr LoopTables build_loop_tables() {
  LoopTables t{};
  t.step_a = transition_a;
  t.step_b = transition_b;
  t.info_a = state_info_a;
  t.info_b = state_info_b;
  for (size_t n = 0; n < t.rate.rate.size(); ++n) {
    t.rate.rate[n] = static_cast<uint16_t>(rate_table[n]);
    t.rate.increment[n] = static_cast<uint8_t>(quire::count_increment(rate_table, static_cast<uint32_t>(n)));
  }
  for (size_t n = 0; n < t.group_rate_at.size(); ++n)
    t.group_rate_at[n] = static_cast<int16_t>(group_rate[n % kGroupColumns]);
  for (size_t n = 0; n < context_row.size(); ++n) {
    t.state_row[n] = static_cast<uint16_t>(context_row[n] * kStateColumns);
    t.group_row[n] = static_cast<uint16_t>(context_row[n] * kGroupColumns);
  }
  t.policy = replace_policy;
  t.no_state5 = {128, 0, 0, 0};
  t.present.fill(~0u);
  t.present[0] = 0;
  t.run_sign[0] = -1;
  t.run_sign[1] = 1;
  t.inputs = build_input_tables();
  return t;
}

}  // namespace detail

inline constexpr detail::LoopTables loop_tables = detail::build_loop_tables();

// State inputs into out[1..] from the state's kind (kNoState gives the
// no-state values), its probability a and, for variant A, its group's
// probability g.
inline void state_inputs_a5(int16_t* out, int kind, int a, int g) {
  // out[4] is written twice: lane 3 of the a word is 0.
  const detail::LoopTables& t = loop_tables;
  std::memcpy(out + 1, &t.inputs.a5[kind][a], sizeof(uint64_t));
  std::memcpy(out + 4, &t.inputs.g5[kind][g], sizeof(uint32_t));
}

inline void state_inputs_a4(int16_t* out, int kind, int a, int g) {
  const detail::LoopTables& t = loop_tables;
  const uint64_t lanes = t.inputs.a4[kind][a] | uint64_t{t.inputs.g4[kind][g]} << detail::kLaneShift<2, 4>;
  std::memcpy(out + 1, &lanes, sizeof lanes);
}

inline void state_inputs_b(int16_t* out, int kind, int a) {
  const detail::LoopTables& t = loop_tables;
  std::memcpy(out + 1, &t.inputs.b[kind][a], sizeof(uint64_t));
  out[5] = t.no_state5[kind];
}

// The construction arguments of one ContextHistoryMap, as its owner lists them.
struct MapConfig {
  uint32_t size_bytes;
  int contexts, run_weight_odd, run_weight_even, run_mode;
};

// Aligned to whole cache lines: maps run by different threads never share one.
class alignas(64) ContextHistoryMap {
 public:
  static constexpr int kMaxContexts = 15;

  // size_bytes: 64 times a power of two; context_capacity: 1..kMaxContexts.
  // Throws std::invalid_argument for other values, std::bad_alloc without memory.
  ContextHistoryMap(MapSharedState& shared, size_t size_bytes, int context_capacity,
                    int run_weight_odd, int run_weight_even, int run_mode);
  ContextHistoryMap(MapSharedState& shared, const MapConfig& c)
      : ContextHistoryMap(shared, c.size_bytes, c.contexts, c.run_weight_odd, c.run_weight_even,
                          c.run_mode) {}
  ContextHistoryMap(const ContextHistoryMap&) = delete;
  ContextHistoryMap& operator=(const ContextHistoryMap&) = delete;

  // Back to the state of a new map: empty buckets, no contexts.
  void reset();

  // Context setters: each fills the next context slot of the current byte from
  // value v (multiplier and rotation differ) and prefetches its first bucket.
  void set_context_a16(uint32_t v) { set_context<123456791u, 16>(v); }
  void set_context_b19(uint32_t v) { set_context<234567891u, 19>(v); }
  void set_context_a19(uint32_t v) { set_context<123456791u, 19>(v); }
  void set_context_b16(uint32_t v) { set_context<234567891u, 16>(v); }
  void set_context_a21(uint32_t v) { set_context<123456791u, 21>(v); }

  // The per-bit operations: call exactly one of them once per bit, after the
  // setters at bit position 0. Each raises shared.context_counter by the
  // number of contexts set and adds 6 inputs per context (5 for process_bit_a
  // while shared.state_input_mode is kFourInputs).

  // Per-bit work for a variant-A map (state steps may draw random values).
  // bit_index: an int, or a BitPosition<j> when the caller knows it, which
  // spares the choice of loop at every call.
  template <class Sink, class Bit>
  void process_bit_a(Sink& mixer, int partial_byte, int byte1, int last_bit, Bit bit_index) {
    process_bit<true>(mixer, partial_byte, byte1, last_bit, bit_index);
  }

  // Per-bit work for a variant-B map; returns how many contexts had a nonzero
  // state for the coming bit.
  template <class Sink, class Bit>
  int process_bit_b(Sink& mixer, int partial_byte, int byte1, int last_bit, Bit bit_index) {
    return process_bit<false>(mixer, partial_byte, byte1, last_bit, bit_index);
  }

  // How many draws the coming process_bit_a will make, known before it runs
  // from the states its slots step: -1 when an earlier slot of the call may
  // first change a state a later slot steps (only running it tells then).
  int predicted_draws(int partial_byte, int last_bit, int bit_index) const;

  // Searches bucket number `bucket` (reduced by bucket_mask) for check.
  uint8_t* find_slot(uint32_t bucket, uint16_t check, int policy) {
    return quire::find_slot(buckets()[bucket & bucket_mask_], check, policy);
  }

  // Bucket that context slot i searches when partial_byte (or the expansion's
  // value) is q. Touches no memory.
  const Bucket* bucket_address(int i, uint32_t q) const {
    return buckets() + ((q - contexts_[i].context_hash) & bucket_mask_);
  }
  // Prefetches bucket_address(i, q); never changes a result.
  void prefetch_slot(int i, uint32_t q) const { __builtin_prefetch(bucket_address(i, q), 1, 3); }

  // Raw bucket storage, reusable as a scratch buffer once decoding is over.
  uint8_t* storage() { return storage_.data(); }
  size_t storage_size() const { return storage_.size(); }

  int context_capacity() const { return context_capacity_; }
  int set_count() const { return set_count_; }
  uint32_t bucket_mask() const { return bucket_mask_; }
  // The shared state this map trains and draws from; a model run in lanes
  // binds each map to its lane's copy, between bits.
  // The buckets and every context slot; the byte references as offsets.
  void visit_state(StateVisitor& v);

  MapSharedState& shared() const { return *shared_; }
  void bind(MapSharedState& shared) { shared_ = &shared; }
  uint32_t context_hash(int i) const { return contexts_[i].context_hash; }
  // Check value that context slot i looks for in every bucket it searches.
  uint16_t check_value(int i) const { return contexts_[i].check; }

 private:
  // Everything the map carries per context slot from bit to bit. The byte
  // references stay valid for the map's life; whatever lies there is used.
  struct ContextSlot {
    uint32_t context_hash = 0;
    uint16_t check = 0;            // looked for in every bucket this context searches
    TableCursor cursor;
    uint8_t* state_ref = nullptr;  // state used for the last prediction, or the no-state byte
    uint8_t* slot_ref = nullptr;   // slot returned by the last search
    uint8_t* run_ref = nullptr;    // run_count of this byte's first slot; run_byte follows
  };
  struct BitResult {
    int known;    // contexts with a nonzero state for the coming bit
    int written;  // inputs written
  };

  template <uint32_t M, int R>
  void set_context(uint32_t v) {
    const int i = set_count_;
    if (i >= context_capacity_) return;  // outside the owner's contract; keep within bounds
    set_count_ = i + 1;
    const uint32_t x = v * M + static_cast<uint32_t>(i);
    const uint32_t y = (x << R) | (x >> (32 - R));
    const uint32_t hash = y * 987654323u + static_cast<uint32_t>(i);
    contexts_[i].context_hash = hash;
    contexts_[i].check = static_cast<uint16_t>((hash >> 16) + static_cast<uint32_t>(i));
    prefetch_slot(i, 1);
  }

  Bucket* buckets() { return storage_.as<Bucket>(); }
  const Bucket* buckets() const { return storage_.as<Bucket>(); }

  template <bool kVariantA, class Sink, class Bit>
  int process_bit(Sink& mixer, int partial_byte, int byte1, int last_bit, Bit bit_index);
  // The work of one call, with the inputs written from out on.
  template <bool kVariantA, class Bit>
  BitResult process_at(int16_t* out, int partial_byte, int byte1, int last_bit, Bit bit_index);
  // kFive: the five-input form of the state inputs (always for variant B).
  template <bool kVariantA, bool kFive, class Bit>
  BitResult process_in_form(int16_t* out, int partial_byte, int byte1, int last_bit, Bit bit_index);
  template <bool kVariantA, bool kFive, int bit_index>
  BitResult process_contexts(int16_t* out, int partial_byte, int byte1, int last_bit);

  // Every context slot's references on slot 0 of bucket 0.
  void park_contexts();
  // Lays the one-bit states of run_byte into the slots of positions 2 and 5.
  void expand_pending(const ContextSlot& c, uint8_t* first_slot, int policy);
  void update_run(uint8_t* run, int byte1) const;

  // Run input of the run information at run: +-magnitude[run_count] when the
  // bits so far agree with run_byte (sign: the bit it predicts), else 0.
  template <int bit_index>
  static int run_input(const uint8_t* run, int partial_byte, const int16_t* magnitude);

  MapSharedState* shared_;
  ZeroedBuffer storage_;
  uint32_t bucket_mask_;
  int context_capacity_;
  int run_mode_;
  // Run input magnitude per run_count, in the form process_bit_a (row 1) and
  // process_bit_b (row 0) use: counting, log16[n + 1] times the odd or even
  // weight, or count-only, log16[n] times the even weight from a count of 2.
  std::array<std::array<int16_t, 256>, 2> run_magnitude_;
  int set_count_ = 0;
  // The byte a missing state designates: stepped like a state and put back
  // to 0 at once. One per map, so maps in different lanes never share it.
  uint8_t no_state_ = 0;
  ContextSlot contexts_[kMaxContexts];
};

template <bool kVariantA, class Sink, class Bit>
int ContextHistoryMap::process_bit(Sink& mixer, int partial_byte, int byte1, int last_bit,
                                   Bit bit_index) {
  if constexpr (InputArraySink<Sink>) {
    const int top = mixer.input_top();
    const BitResult r =
        process_at<kVariantA>(mixer.inputs() + top, partial_byte, byte1, last_bit, bit_index);
    mixer.set_input_top(top + r.written);
    return r.known;
  } else {
    std::array<int16_t, 6 * kMaxContexts> buffer;
    const BitResult r = process_at<kVariantA>(buffer.data(), partial_byte, byte1, last_bit, bit_index);
    for (int k = 0; k < r.written; ++k) mixer.add_input(buffer[k]);
    return r.known;
  }
}

template <bool kVariantA, class Bit>
ContextHistoryMap::BitResult ContextHistoryMap::process_at(int16_t* out, int partial_byte,
                                                           int byte1, int last_bit,
                                                           Bit bit_index) {
  if (kVariantA && shared_->state_input_mode == StateInputMode::kFourInputs) {
    return process_in_form<kVariantA, false>(out, partial_byte, byte1, last_bit, bit_index);
  }
  return process_in_form<kVariantA, true>(out, partial_byte, byte1, last_bit, bit_index);
}

template <bool kVariantA, bool kFive, class Bit>
ContextHistoryMap::BitResult ContextHistoryMap::process_in_form(int16_t* out, int partial_byte,
                                                                int byte1, int last_bit,
                                                                Bit bit_index) {
  // One loop per bit position and form, so their choices are made once per call.
  if constexpr (std::is_same_v<Bit, int>) {
    return at_bit_position(bit_index, [&](auto bit) {
      return process_contexts<kVariantA, kFive, decltype(bit)::value>(out, partial_byte, byte1, last_bit);
    });
  } else {
    return process_contexts<kVariantA, kFive, Bit::value>(out, partial_byte, byte1, last_bit);
  }
}

template <bool kVariantA, bool kFive, int bit_index>
ContextHistoryMap::BitResult ContextHistoryMap::process_contexts(int16_t* out, int partial_byte,
                                                                 int byte1, int last_bit) {
  // Locals, not members: the state byte stores below may alias any member.
  const int count = set_count_;
  const int32_t target20 = last_bit << 20;
  const int16_t* run_magnitude = run_magnitude_[kVariantA ? 1 : 0].data();
  constexpr int kInputs = kFive ? 6 : 5;
  const detail::LoopTables& tables = loop_tables;
  const uint8_t* step_row = (kVariantA ? tables.step_a : tables.step_b)[last_bit].data();
  MapSharedState& shared = *shared_;
  auto& state_table = shared.tables.state_prob_table;
  auto& group_table = shared.tables.group_prob_table;
  LaggedRandom& random = *shared.random;
  uint8_t* const none = &no_state_;
  Bucket* const bucket_base = buckets();
  const uint32_t mask = bucket_mask_;
  int counter = shared.context_counter;
  int known = 0;
  for (int i = 0; i < count; ++i, ++counter, out += kInputs) {
    ContextSlot& c = contexts_[i];
    uint8_t* const previous = c.state_ref;
    uint8_t* slot = c.slot_ref;
    uint8_t* run = c.run_ref;
    TableCursor cursor = c.cursor;

    // Train the previous state; "none" designates a scratch byte kept at 0,
    // whose successors (1, 2) never draw.
    uint32_t next = step_row[*previous];
    if constexpr (kVariantA) {
      if (next >= 220) next = hold_back_a(next, random);
    }
    *previous = static_cast<uint8_t>(next);
    *none = 0;

    // The state byte for the coming bit.
    uint8_t* p;
    if constexpr (bit_index == 1) {
      p = slot + 1 + (partial_byte & 1);
    } else if constexpr (bit_index == 3 || bit_index == 6) {
      p = run[0] != 0 ? slot + 1 + (partial_byte & 1) : none;
    } else if constexpr (bit_index == 4 || bit_index == 7) {
      p = run[0] != 0 ? slot + 3 + (partial_byte & 3) : none;
    } else if constexpr (bit_index == 2 || bit_index == 5) {
      p = none;
      if (run[0] != 0) {
        slot = quire::find_slot(bucket_base[(partial_byte - c.context_hash) & mask], c.check,
                                tables.policy[counter]);
        p = slot;
      }
    } else {
      const int policy = tables.policy[counter];
      slot = quire::find_slot(bucket_base[(1u - c.context_hash) & mask], c.check, policy);
      // Tested before the run update: when the previous byte's context is this
      // very slot, its count before this byte is what counts.
      if (slot[3] == 2) expand_pending(c, slot, policy);
      update_run(run, byte1);
      run = slot + 3;
      p = slot;
    }

    out[0] = static_cast<int16_t>(run_input<bit_index>(run, partial_byte, run_magnitude));
    if constexpr (bit_index == 1 || bit_index == 4) {
      // Positions 2 and 5 search next: warm both possible buckets one bit
      // early. Bucket 0 stands in for a context that will not search, as a
      // branch on that would often be mispredicted.
      const uint32_t searches = -static_cast<uint32_t>(run[0] != 0);
      const uint32_t q = static_cast<uint32_t>(2 * partial_byte) - c.context_hash;
      __builtin_prefetch(bucket_base + (q & mask & searches), 1, 3);
      __builtin_prefetch(bucket_base + ((q + 1) & mask & searches), 1, 3);
    }

    // State inputs; a missing or zero state parks the cursor (entry 0) and
    // its inputs are replaced by the no-state values.
    const int s = *p;
    train_state_entry(state_table[cursor.state_entry], target20, tables.rate);
    // Masks rather than branches: whether a state exists is hard to predict.
    const uint32_t present = tables.present[s];
    cursor.state_entry = (tables.state_row[counter] + s) & present;
    const int a = static_cast<int>(state_table[cursor.state_entry] >> 20);
    if constexpr (kVariantA) {
      const StateInfo info = tables.info_a[s];
      // Indexed by the whole entry: its column's rate without masking.
      train_group_entry(group_table[cursor.group_entry], cursor.group_entry, target20,
                        tables.group_rate_at);
      cursor.group_entry = (tables.group_row[counter] + info.group) & present;
      const int g = group_table[cursor.group_entry] >> 8;
      if constexpr (kFive) {
        state_inputs_a5(out, info.kind, a, g);
      } else {
        state_inputs_a4(out, info.kind, a, g);
      }
    } else {
      known += static_cast<int>(present & 1);
      state_inputs_b(out, tables.info_b[s].kind, a);
    }

    // Only what changed goes back: fewer stores per context.
    c.state_ref = p;
    if constexpr (bit_index == 0 || bit_index == 2 || bit_index == 5) c.slot_ref = slot;
    if constexpr (bit_index == 0) c.run_ref = run;
    c.cursor.state_entry = cursor.state_entry;
    if constexpr (kVariantA) c.cursor.group_entry = cursor.group_entry;
  }
  shared.context_counter = counter;
  if constexpr (bit_index == 7) set_count_ = 0;
  return {known, count * kInputs};
}

inline int ContextHistoryMap::predicted_draws(int partial_byte, int last_bit, int bit_index) const {
  const uint8_t* step = loop_tables.step_a[last_bit].data();
  const uint8_t* base = storage_.data();
  const bool searching = bit_index == 0 || bit_index == 2 || bit_index == 5;
  const uint32_t q = bit_index == 0 ? 1u : static_cast<uint32_t>(partial_byte);
  int draws = 0;
  for (int i = 0; i < set_count_; ++i) {
    const uint8_t* p = contexts_[i].state_ref;
    if (p == &no_state_) continue;  // steps state 0, which never draws
    draws += step[*p] >= 220 ? 1 : 0;
    const uint32_t bucket = static_cast<uint32_t>((p - base) >> 6);
    for (int k = 0; k < i; ++k) {
      const ContextSlot& e = contexts_[k];
      if (e.state_ref == p) return -1;
      if (!searching) continue;
      // The buckets an earlier slot's search may write: the one it searches
      // and, at a byte's first bit, its run's and the expansion's two.
      const uint32_t h = e.context_hash;
      if (bucket == ((q - h) & bucket_mask_)) return -1;
      if (bit_index != 0) continue;
      if (bucket == static_cast<uint32_t>((e.run_ref - base) >> 6)) return -1;
      if (((bucket - (4u - h)) & bucket_mask_) < 4 || ((bucket - (32u - h)) & bucket_mask_) < 32) return -1;
    }
  }
  return draws;
}

inline void ContextHistoryMap::update_run(uint8_t* run, int byte1) const {
  uint8_t& n = run[0];
  uint8_t& r = run[1];
  if (n == 0) {
    r = static_cast<uint8_t>(byte1);
    n = 2;
  } else if (run_mode_ != 0) {
    if (r == byte1) {
      if (n < 254) n = static_cast<uint8_t>(n + 2);
    } else {
      r = static_cast<uint8_t>(byte1);
      n = 1;
    }
  } else if (n == 1 || r != byte1) {
    n = 1;
  } else if (n < 255) {
    ++n;
  }
}

template <int bit_index>
inline int ContextHistoryMap::run_input(const uint8_t* run, int partial_byte,
                                        const int16_t* magnitude) {
  // The run byte's first bit_index + 1 bits against the bits so far shifted
  // up: 0 or 1 (the bit the run predicts) exactly when the bits so far agree.
  const uint32_t d = ((run[1] + 256u) >> (7 - bit_index)) ^ (static_cast<uint32_t>(partial_byte) << 1);
  return loop_tables.run_sign[d] * magnitude[run[0]];
}

}  // namespace quire
