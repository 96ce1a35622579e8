#pragma once
// A file open for writing through the system's own handle (a descriptor on
// POSIX, a HANDLE on Windows), with the few operations a result file needs:
// writing all of it, cutting it to length, reserving its room and flushing it
// to disk. Closed by its destructor.
#include <cstdint>
#include <span>

#include "platform/system_error.h"

namespace quire::platform {

class NativeFile {
 public:
  NativeFile() = default;
  explicit NativeFile(intptr_t handle) : handle_(handle) {}
  ~NativeFile() { close(); }
  NativeFile(const NativeFile&) = delete;
  NativeFile& operator=(const NativeFile&) = delete;
  NativeFile(NativeFile&& other) noexcept : handle_(other.handle_) { other.handle_ = kClosed; }
  NativeFile& operator=(NativeFile&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = other.handle_;
      other.handle_ = kClosed;
    }
    return *this;
  }

  bool is_open() const { return handle_ != kClosed; }
  intptr_t handle() const { return handle_; }

  // Writes every byte. A closed pipe is an error (EPIPE; on Windows the
  // pipe's own error), not the end of the process.
  SystemError write_all(std::span<const uint8_t> bytes);
  // Sets the file's length, cutting or extending it; the next write goes
  // where it would have gone.
  SystemError set_length(uint64_t length);
  // Claims room for `length` bytes from the start, which makes the file at
  // least that long. Where the filesystem cannot reserve, only a plain lack
  // of free space is an error (and on POSIX the length stays).
  SystemError reserve(uint64_t length);
  // Puts what was written on the disk (fsync, FlushFileBuffers).
  SystemError flush_to_disk();
  // Gives the file the permission bits of PathInfo::permissions (POSIX only).
  SystemError set_permissions(uint32_t permissions);
  SystemError close();

 private:
  static constexpr intptr_t kClosed = -1;  // also INVALID_HANDLE_VALUE
  intptr_t handle_ = kClosed;
};

}  // namespace quire::platform
