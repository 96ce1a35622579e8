#pragma once
// Sequential byte source for the arithmetic decoder. Reads past the end yield
// 255 as the format requires; they are counted so the driver can tell a
// truncated archive from a complete one.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace quire {

class ArchiveReader {
 public:
  // Reads from an open file (not owned), buffered.
  explicit ArchiveReader(std::FILE* file) : file_(file), buffer_(1 << 16) {}
  // Reads from memory (not copied; must outlive the reader).
  ArchiveReader(const uint8_t* data, size_t size) : data_(data), end_(size) {}

  int next_byte() {
    if (pos_ < end_) return data_[pos_++];
    return refill();
  }

  uint64_t bytes_read() const { return consumed_ + pos_; }
  // Goes on as a reader that had read `offset` bytes and `past_end` more
  // past the end; false when the source cannot be moved there (a pipe).
  bool resume_at(uint64_t offset, uint64_t past_end);
  uint64_t reads_past_end() const { return past_end_; }
  bool read_error() const { return read_error_; }

  // A source of unknown size is counted up to about this many unread bytes.
  static constexpr uint64_t kUnreadCountLimit = uint64_t{1} << 30;
  // The bytes after the last one read: exact for memory and regular files;
  // a pipe or device is read on to its end (or the limit), so only call it
  // when decoding is done. Reads after it yield 255.
  uint64_t unread_bytes();

 private:
  int refill();

  std::FILE* file_ = nullptr;
  std::vector<uint8_t> buffer_;
  const uint8_t* data_ = nullptr;
  size_t pos_ = 0;
  size_t end_ = 0;
  uint64_t consumed_ = 0;
  uint64_t past_end_ = 0;
  bool at_end_ = false;
  bool read_error_ = false;
};

}  // namespace quire
