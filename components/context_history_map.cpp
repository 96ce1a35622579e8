/*
 * Builds, clears and checkpoints a hashed context map, and fills in states that a context's first
 * byte left unwritten. The constructor checks size and capacity, tabulates the run inputs and
 * parks every reference on bucket 0, so all can be dereferenced before any context is set. The
 * per-bit loop in the header calls expand_pending when a slot's run count is 2.
 */
#include "components/context_history_map.h"

#include <stdexcept>

namespace quire {

namespace {

// The bucket count must be a power of two that a 32-bit mask can address.
size_t checked_size(size_t size_bytes, size_t cap) {
  // The cap is taken unrounded, so one that is not itself a valid size throws below.
  if (cap != 0 && size_bytes > cap) size_bytes = cap;
  const size_t buckets = size_bytes / sizeof(Bucket);
  // Zero needs its own test, since 0 & (0 - 1) would pass as a power of two.
  if (size_bytes % sizeof(Bucket) != 0 || buckets == 0 || (buckets & (buckets - 1)) != 0 ||
      buckets > (size_t{1} << 31)) {
    throw std::invalid_argument("bucket array size");
  }
  return size_bytes;
}

// With a nonzero run_mode, update_run counts in twos from 2, or from 1 after a changed byte, so
// n's parity tells whether the byte has changed.
int run_magnitude(int n, bool counting, int weight_odd, int weight_even) {
  if (counting) return log16[n + 1] * ((n & 1) ? weight_odd : weight_even) / 2;
  return n <= 1 ? 0 : log16[n] * weight_even / 2;
}

}  // namespace

ContextHistoryMap::ContextHistoryMap(MapSharedState& shared, size_t size_bytes,
                                     int context_capacity, int run_weight_odd,
                                     int run_weight_even, int run_mode)
    : shared_(&shared),
      storage_(checked_size(size_bytes, shared.map_size_cap)),
      bucket_mask_(static_cast<uint32_t>((storage_.size() >> 6) - 1)),
      context_capacity_(context_capacity),
      run_mode_(run_mode) {
  if (context_capacity < 1 || context_capacity > kMaxContexts) {
    throw std::invalid_argument("context capacity");
  }
  for (int n = 0; n < 256; ++n) {
    run_magnitude_[0][n] = static_cast<int16_t>(
        run_magnitude(n, run_mode != 0, run_weight_odd, run_weight_even));
    run_magnitude_[1][n] = static_cast<int16_t>(
        run_magnitude(n, run_weight_odd != 0, run_weight_odd, run_weight_even));
  }
  park_contexts();
}

void ContextHistoryMap::park_contexts() {
  // Every reference starts on slot 0 of bucket 0, run_ref on its run_count.
  uint8_t* first_slot = buckets()[0].slot[0];
  for (ContextSlot& c : contexts_) {
    c = ContextSlot{};
    c.state_ref = first_slot;
    c.slot_ref = first_slot;
    c.run_ref = first_slot + 3;
  }
}

void ContextHistoryMap::reset() {
  storage_.clear();
  set_count_ = 0;
  no_state_ = 0;
  park_contexts();
}

// Capacity and run magnitudes are not visited: a reader must be built with the same arguments.
void ContextHistoryMap::visit_state(StateVisitor& v) {
  uint8_t* const base = storage_.data();
  const size_t size = storage_.size();
  v.zeroed_bytes(base, size);
  v.field(set_count_, 0, context_capacity_);
  v.field(no_state_);
  for (ContextSlot& c : contexts_) {
    v.field(c.context_hash);
    v.field(c.check);
    v.field(c.cursor.state_entry, 0u, uint32_t{kTableRows * kStateColumns - 1});
    v.field(c.cursor.group_entry, 0u, uint32_t{kTableRows * kGroupColumns - 1});
    v.pointer_or(c.state_ref, base, size, 1, &no_state_);
    // Room covers the furthest byte read: seven for a slot, two for run_count and run_byte.
    v.pointer(c.slot_ref, base, size, 7);
    v.pointer(c.run_ref, base, size, 2);
  }
}

void ContextHistoryMap::expand_pending(const ContextSlot& c, uint8_t* first_slot, int policy) {
  // Lay the one-bit states along the path of the byte that followed the
  // context last time into the slots that positions 2 and 5 will find.
  const uint32_t v = 256u + first_slot[4];
  const uint16_t check = c.check;
  __builtin_prefetch(buckets() + (((v >> 3) - c.context_hash) & bucket_mask_), 1, 3);  // the second search's bucket

  // For byte 0x65, v is 357: this search uses 357 >> 6 = 5 and sets s2[0] = 2, s2[2] = 1, s2[5] =
  // 1, where state 1 means one 0 bit seen and 2 one 1 bit.
  uint8_t* s2 = find_slot((v >> 6) - c.context_hash, check, policy);
  uint32_t t = 1 + ((v >> 5) & 1);
  s2[0] = static_cast<uint8_t>(t);
  s2[t] = static_cast<uint8_t>(1 + ((v >> 4) & 1));
  s2[3 + ((v >> 4) & 3)] = static_cast<uint8_t>(1 + ((v >> 3) & 1));

  uint8_t* s5 = find_slot((v >> 3) - c.context_hash, check, policy);
  t = 1 + ((v >> 2) & 1);
  s5[0] = static_cast<uint8_t>(t);
  s5[t] = static_cast<uint8_t>(1 + ((v >> 1) & 1));
  s5[3 + ((v >> 1) & 3)] = static_cast<uint8_t>(1 + (v & 1));

  first_slot[6] = 0;
}

}  // namespace quire
