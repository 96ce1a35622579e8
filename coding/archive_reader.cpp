#include "coding/archive_reader.h"

namespace quire {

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

}  // namespace quire
