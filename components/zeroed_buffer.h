#pragma once
// Zero-filled, 64-byte aligned (in fact page aligned) storage for the large
// model tables, obtained once at start-up. Large buffers ask for huge pages
// where the system allows and fall back silently (platform/zeroed_memory.h).
#include <cstddef>
#include <cstdint>
#include <new>

namespace quire {

// The system refused one of the large blocks; the size tells the user how
// far the machine fell short.
class MemoryRefused : public std::bad_alloc {
 public:
  explicit MemoryRefused(size_t bytes) : bytes_(bytes) {}
  size_t bytes() const { return bytes_; }
  const char* what() const noexcept override { return "a block of the model's memory was refused"; }

 private:
  size_t bytes_;
};

class ZeroedBuffer {
 public:
  ZeroedBuffer() = default;
  explicit ZeroedBuffer(size_t bytes);  // throws MemoryRefused
  ~ZeroedBuffer();
  ZeroedBuffer(const ZeroedBuffer&) = delete;
  ZeroedBuffer& operator=(const ZeroedBuffer&) = delete;
  ZeroedBuffer(ZeroedBuffer&& other) noexcept { swap(other); }
  ZeroedBuffer& operator=(ZeroedBuffer&& other) noexcept {
    swap(other);
    return *this;
  }

  // Every byte back to zero, as when new (large buffers through the system,
  // at the cost of the pages in use).
  void clear();

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  template <class T>
  T* as() { return reinterpret_cast<T*>(data_); }
  template <class T>
  const T* as() const { return reinterpret_cast<const T*>(data_); }

 private:
  void swap(ZeroedBuffer& other) noexcept {
    uint8_t* d = data_; data_ = other.data_; other.data_ = d;
    size_t s = size_; size_ = other.size_; other.size_ = s;
  }
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace quire
