#include "coding/archive_reader.h"

#include "platform/stdio_file.h"

namespace quire {

namespace {

// The bytes of a regular file after its current position, or -1 for other sources.
int64_t bytes_left_in_file(std::FILE* file) {
  const int64_t size = platform::regular_file_size(file);
  if (size < 0) return -1;
  const int64_t at = platform::stdio_position(file);
  return at >= 0 && at <= size ? size - at : -1;
}

}  // namespace

int ArchiveReader::refill() {
  if (file_ != nullptr && !at_end_) {
    consumed_ += end_;
    pos_ = 0;
    end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    data_ = buffer_.data();
    if (end_ > 0) return data_[pos_++];
    if (std::ferror(file_)) read_error_ = true;
    at_end_ = true;
  }
  ++past_end_;
  return 255;
}

bool ArchiveReader::resume_at(uint64_t offset, uint64_t past_end) {
  if (file_ == nullptr) {
    if (offset > end_) return false;
    pos_ = static_cast<size_t>(offset);
  } else {
    const int64_t size = platform::regular_file_size(file_);
    if (size < 0 || offset > static_cast<uint64_t>(size) || !platform::seek_stdio_file(file_, static_cast<int64_t>(offset)))
      return false;
    // Whatever the buffer holds was read from elsewhere.
    consumed_ = offset;
    pos_ = end_ = 0;
    at_end_ = false;
  }
  past_end_ = past_end;
  return true;
}

uint64_t ArchiveReader::unread_bytes() {
  uint64_t unread = end_ - pos_;
  if (file_ != nullptr && !at_end_) {
    const int64_t left = bytes_left_in_file(file_);
    if (left >= 0) {
      unread += static_cast<uint64_t>(left);
    } else {
      for (size_t n = 1; n > 0 && unread < kUnreadCountLimit;) {
        n = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        unread += n;
      }
    }
  }
  // Whatever the buffer now holds, the decoder took nothing of it.
  consumed_ += pos_;
  pos_ = end_ = 0;
  at_end_ = true;
  return unread;
}

}  // namespace quire
