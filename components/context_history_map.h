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
#include <cstddef>
#include <cstdint>

#include "coding/numeric.h"
#include "components/bit_history.h"
#include "components/context_bucket.h"
#include "components/map_shared_state.h"
#include "components/zeroed_buffer.h"

namespace quire {

class ContextHistoryMap {
 public:
  static constexpr int kMaxContexts = 15;

  // size_bytes: 64 times a power of two; context_capacity: 1..kMaxContexts.
  // Throws std::invalid_argument for other values, std::bad_alloc without memory.
  ContextHistoryMap(MapSharedState& shared, size_t size_bytes, int context_capacity,
                    int run_weight_odd, int run_weight_even, int run_mode);
  ContextHistoryMap(const ContextHistoryMap&) = delete;
  ContextHistoryMap& operator=(const ContextHistoryMap&) = delete;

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
  // while shared.state_input_mode is 0).

  // Per-bit work for a variant-A map (state steps may draw random values).
  template <class Sink>
  void process_bit_a(Sink& mixer, int partial_byte, int byte1, int last_bit, int bit_index) {
    process_bit<true>(mixer, partial_byte, byte1, last_bit, bit_index);
  }

  // Per-bit work for a variant-B map; returns how many contexts had a nonzero
  // state for the coming bit.
  template <class Sink>
  int process_bit_b(Sink& mixer, int partial_byte, int byte1, int last_bit, int bit_index) {
    return process_bit<false>(mixer, partial_byte, byte1, last_bit, bit_index);
  }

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
  // Prefetches the buckets every context set for this byte searches at q.
  void prefetch_buckets(uint32_t q) const {
    for (int i = 0; i < set_count_; ++i) prefetch_slot(i, q);
  }

  // Raw bucket storage, reusable as a scratch buffer once decoding is over.
  uint8_t* storage() { return storage_.data(); }
  size_t storage_size() const { return storage_.size(); }

  int context_capacity() const { return context_capacity_; }
  int set_count() const { return set_count_; }
  uint32_t bucket_mask() const { return bucket_mask_; }
  uint32_t context_hash(int i) const { return contexts_[i].context_hash; }
  // Check value that context slot i looks for in every bucket it searches.
  uint16_t check_value(int i) const {
    return static_cast<uint16_t>((contexts_[i].context_hash >> 16) + static_cast<uint32_t>(i));
  }

 private:
  // Everything the map carries per context slot from bit to bit. The byte
  // references stay valid for the map's life; whatever lies there is used.
  struct ContextSlot {
    uint32_t context_hash = 0;
    uint8_t* state_ref = nullptr;  // state used for the last prediction, or none
    uint8_t* slot_ref = nullptr;   // slot returned by the last search
    uint8_t* run_ref = nullptr;    // run_count of this byte's first slot; run_byte follows
    TableCursor cursor;
  };

  template <uint32_t M, int R>
  void set_context(uint32_t v) {
    const int i = set_count_;
    if (i >= context_capacity_) return;  // outside the owner's contract; keep within bounds
    set_count_ = i + 1;
    const uint32_t x = v * M + static_cast<uint32_t>(i);
    const uint32_t y = (x << R) | (x >> (32 - R));
    contexts_[i].context_hash = y * 987654323u + static_cast<uint32_t>(i);
    prefetch_slot(i, 1);
  }

  Bucket* buckets() { return storage_.as<Bucket>(); }
  const Bucket* buckets() const { return storage_.as<Bucket>(); }

  template <bool kVariantA, class Sink>
  int process_bit(Sink& mixer, int partial_byte, int byte1, int last_bit, int bit_index);

  template <bool kVariantA, int bit_index, class Sink>
  int process_contexts(Sink& mixer, int partial_byte, int byte1, int last_bit);
  // The state byte context slot i uses for the coming bit, or none; at bit
  // position 0 also records byte1 and expands a context seen once before.
  template <int bit_index>
  uint8_t* find_state(ContextSlot& c, int i, int counter, int partial_byte, int byte1);
  void expand_pending(const ContextSlot& c, int i, uint8_t* first_slot, int policy);
  void update_run(uint8_t* run, int byte1) const;

  // Run input of the run information at run: +-magnitude[run_count] when the
  // bits so far agree with run_byte (sign: the bit it predicts), else 0.
  static int run_input(const uint8_t* run, int partial_byte, int bit_index,
                       const int32_t* magnitude);

  // The inputs of one context: the run input, then four or five state inputs.
  // They are gathered first and added together, with no bucket store in
  // between, which spares the mixer's input counter most reloads.
  using ContextInputs = std::array<int, 6>;
  template <int N, class Sink>
  static void add_inputs(Sink& mixer, const ContextInputs& in) {
    for (int k = 0; k < N; ++k) mixer.add_input(in[k]);
  }

  // State inputs of state byte p (none or 0: no state) into in[1..], training
  // the shared tables through cursor; counter is the slot's position in the
  // bit's processing order. state_inputs_b returns 1 when a state was there.
  void state_inputs_a(ContextInputs& in, const uint8_t* p, TableCursor& cursor, int counter,
                      int32_t target20, bool five);
  int state_inputs_b(ContextInputs& in, const uint8_t* p, TableCursor& cursor, int counter,
                     int32_t target20);

  MapSharedState& shared_;
  ZeroedBuffer storage_;
  uint32_t bucket_mask_;
  int context_capacity_;
  int run_mode_;
  // Run input magnitude per run_count, in the form process_bit_a (row 1) and
  // process_bit_b (row 0) use: counting, log16[n + 1] times the odd or even
  // weight, or count-only, log16[n] times the even weight from a count of 2.
  std::array<std::array<int32_t, 256>, 2> run_magnitude_;
  int set_count_ = 0;
  ContextSlot contexts_[kMaxContexts];
};

template <bool kVariantA, class Sink>
int ContextHistoryMap::process_bit(Sink& mixer, int partial_byte, int byte1, int last_bit,
                                   int bit_index) {
  // One loop per bit position, so the position's choices are made once per call.
  switch (bit_index & 7) {
    case 0: return process_contexts<kVariantA, 0>(mixer, partial_byte, byte1, last_bit);
    case 1: return process_contexts<kVariantA, 1>(mixer, partial_byte, byte1, last_bit);
    case 2: return process_contexts<kVariantA, 2>(mixer, partial_byte, byte1, last_bit);
    case 3: return process_contexts<kVariantA, 3>(mixer, partial_byte, byte1, last_bit);
    case 4: return process_contexts<kVariantA, 4>(mixer, partial_byte, byte1, last_bit);
    case 5: return process_contexts<kVariantA, 5>(mixer, partial_byte, byte1, last_bit);
    case 6: return process_contexts<kVariantA, 6>(mixer, partial_byte, byte1, last_bit);
    default: return process_contexts<kVariantA, 7>(mixer, partial_byte, byte1, last_bit);
  }
}

template <bool kVariantA, int bit_index, class Sink>
int ContextHistoryMap::process_contexts(Sink& mixer, int partial_byte, int byte1, int last_bit) {
  // Locals, not members: the state byte stores below may alias any member.
  const int count = set_count_;
  const int32_t target20 = last_bit << 20;
  const int32_t* run_magnitude = run_magnitude_[kVariantA ? 1 : 0].data();
  const bool five = shared_.state_input_mode != 0;
  int counter = shared_.context_counter;
  int known = 0;
  for (int i = 0; i < count; ++i, ++counter) {
    ContextSlot& c = contexts_[i];
    if (uint8_t* previous = c.state_ref; previous != nullptr) {
      *previous = kVariantA ? step_state_a(*previous, last_bit, *shared_.random)
                            : step_state_b(*previous, last_bit);
    }
    uint8_t* p = find_state<bit_index>(c, i, counter, partial_byte, byte1);
    ContextInputs in;
    in[0] = run_input(c.run_ref, partial_byte, bit_index, run_magnitude);
    if constexpr (kVariantA) {
      state_inputs_a(in, p, c.cursor, counter, target20, five);
      if (five) {
        add_inputs<6>(mixer, in);
      } else {
        add_inputs<5>(mixer, in);
      }
    } else {
      known += state_inputs_b(in, p, c.cursor, counter, target20);
      add_inputs<6>(mixer, in);
    }
    c.state_ref = p;
  }
  shared_.context_counter = counter;
  // Positions 2 and 5 search next: warm both possible buckets one bit early.
  if constexpr (bit_index == 1 || bit_index == 4) {
    for (int i = 0; i < count; ++i) {
      if (contexts_[i].run_ref[0] == 0) continue;
      prefetch_slot(i, static_cast<uint32_t>(2 * partial_byte));
      prefetch_slot(i, static_cast<uint32_t>(2 * partial_byte + 1));
    }
  }
  if constexpr (bit_index == 7) set_count_ = 0;
  return known;
}

template <int bit_index>
uint8_t* ContextHistoryMap::find_state(ContextSlot& c, int i, int counter, int partial_byte,
                                       int byte1) {
  // From position 2 on, a context without a recorded byte has no state.
  if constexpr (bit_index >= 2) {
    if (c.run_ref[0] == 0) return nullptr;
  }
  if constexpr (bit_index == 1 || bit_index == 3 || bit_index == 6) {
    return c.slot_ref + 1 + (partial_byte & 1);
  } else if constexpr (bit_index == 4 || bit_index == 7) {
    return c.slot_ref + 3 + (partial_byte & 3);
  } else {
    const int policy = replace_policy[counter];
    uint8_t* slot = find_slot(static_cast<uint32_t>(partial_byte) - c.context_hash,
                              check_value(i), policy);
    c.slot_ref = slot;
    if constexpr (bit_index == 0) {
      // Tested before the run update: when the previous byte's context is this
      // very slot, its count before this byte is what counts.
      if (slot[3] == 2) expand_pending(c, i, slot, policy);
      update_run(c.run_ref, byte1);
      c.run_ref = slot + 3;
    }
    return slot;
  }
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

inline int ContextHistoryMap::run_input(const uint8_t* run, int partial_byte, int bit_index,
                                        const int32_t* magnitude) {
  const int r = run[1];
  if (((r + 256) >> (8 - bit_index)) != partial_byte) return 0;
  const int m = magnitude[run[0]];
  return ((r >> (7 - bit_index)) & 1) ? m : -m;
}

inline void ContextHistoryMap::state_inputs_a(ContextInputs& in, const uint8_t* p,
                                              TableCursor& cursor, int counter, int32_t target20,
                                              bool five) {
  SharedTables& tables = shared_.tables;
  if (p == nullptr || *p == 0) {
    tables.skip_state(cursor, target20);
    tables.skip_group(cursor, target20);
    in[1] = in[2] = in[3] = in[4] = in[5] = 0;
    if (!five) in[4] = 64;
    return;
  }
  const int s = *p;
  const int a = tables.lookup_state(cursor, counter, s, target20);
  const int g = tables.lookup_group(cursor, counter, state_group[s], target20);
  const int L = logit[a];
  const bool z = zeros_only_a[s] != 0;
  const bool o = ones_only_a[s] != 0;
  if (five) {
    in[1] = 5 * L / 16;
    in[2] = (6 * a - 12288) / 64;
    in[3] = z == o ? 0 : L / 4;
    in[4] = z == o ? 0 : o ? (3 * g) >> 5 : (3 * g - 12288) / 32;
    in[5] = logit[g] / 4;
  } else {
    in[1] = 9 * L / 32;
    in[2] = z == o ? 0 : o ? 5 * L / 32 : -5 * L / 32;
    in[3] = z == o ? 0 : o ? g >> 4 : (g - 4096) / 16;
    in[4] = 0;
  }
}

inline int ContextHistoryMap::state_inputs_b(ContextInputs& in, const uint8_t* p,
                                             TableCursor& cursor, int counter, int32_t target20) {
  SharedTables& tables = shared_.tables;
  if (p == nullptr || *p == 0) {
    tables.skip_state(cursor, target20);  // variant B never moves the group cursor
    in[1] = in[2] = in[3] = in[4] = 0;
    in[5] = 128;
    return 0;
  }
  const int s = *p;
  const int a = tables.lookup_state(cursor, counter, s, target20);
  const int L = logit[a];
  in[1] = 5 * L / 16;
  in[2] = 7 * (2 * a - 4096) / 128;
  if (ones_only_b[s]) {
    in[3] = 3 * L / 16;
    in[4] = (5 * a) >> 6;
  } else if (zeros_only_b[s]) {
    in[3] = -3 * L / 16;
    in[4] = -5 * (4096 - a) / 64;
  } else {
    in[3] = in[4] = 0;
  }
  in[5] = 0;
  return 1;
}

}  // namespace quire
