#pragma once
// The walk over a model's mutable state that a checkpoint writes and reads
// back: every object lists its memory blocks and small fields, in a fixed
// order, through one visitor. Values only: pointers inside the model are
// visited as offsets from their base, and links between objects (the shared
// state every map refers to, the random source) are not visited at all. A
// reader hands back what it read in place, so one walk serves writing, reading
// and measuring; a value that would take the model outside its buffers is
// refused (the reader is told, and a value that is safe stands in).
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace quire {

class StateVisitor {
 public:
  virtual ~StateVisitor() = default;

  // Bytes taken as they are.
  virtual void bytes(void* data, size_t size) = 0;
  // A large block that a freshly built model holds as zeros: a writer may
  // leave its zero parts out, and a reader leaves them as they are.
  virtual void zeroed_bytes(void* data, size_t size) { bytes(data, size); }
  // Called by a reader's walk when a value read cannot be used.
  virtual void refuse() {}

  template <class T>
  void field(T& value) {
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>, "fields are plain values");
    static_assert(!std::is_same_v<T, bool>, "a bool is visited as a number");
    bytes(&value, sizeof value);
  }
  // A value that must lie in [low, high].
  template <class T>
  void field(T& value, T low, T high) {
    field(value);
    if (value < low || value > high) {
      refuse();
      value = low;
    }
  }
  template <class T, size_t N>
  void fields(T (&values)[N]) {
    for (T& v : values) field(v);
  }
  template <class T>
  void array(T* values, size_t count) {
    static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, "arrays of plain values");
    bytes(values, count * sizeof(T));
  }
  // A pointer into [base, base + count - room]: `room` elements from it are read.
  template <class T>
  void pointer(T*& p, T* base, size_t count, size_t room = 1) {
    uint64_t offset = static_cast<uint64_t>(p - base);
    field(offset);
    if (count < room || offset > count - room) {
      refuse();
      offset = 0;
    }
    p = base + offset;
  }
  // The same, or `other` (a pointer outside the block), visited as `count`.
  template <class T>
  void pointer_or(T*& p, T* base, size_t count, size_t room, T* other) {
    uint64_t offset = p == other ? count : static_cast<uint64_t>(p - base);
    field(offset);
    if (offset == count) {
      p = other;
      return;
    }
    if (count < room || offset > count - room) {
      refuse();
      offset = 0;
    }
    p = base + offset;
  }
};

}  // namespace quire
