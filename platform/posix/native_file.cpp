#include "platform/native_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace quire::platform {

namespace {

// SIGPIPE ignored for its lifetime: a write to a closed pipe fails with EPIPE.
class SigpipeIgnored {
 public:
  SigpipeIgnored() {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &before_);
  }
  ~SigpipeIgnored() { sigaction(SIGPIPE, &before_, nullptr); }

 private:
  struct sigaction before_{};
};

// 0 once `length` bytes from the start are allocated to the file, else the error.
int allocate(int fd, uint64_t length) {
#ifdef __linux__
  // Not posix_fallocate: where the filesystem cannot allocate, it would write
  // the whole length block by block instead of saying so.
  while (::fallocate(fd, 0, 0, static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
#else
  return posix_fallocate(fd, 0, static_cast<off_t>(length));
#endif
}

// ENOSPC when the filesystem of `fd` plainly has fewer than `length` bytes free.
int free_space_error(int fd, uint64_t length) {
  struct statvfs vfs{};
  if (fstatvfs(fd, &vfs) != 0 || vfs.f_frsize == 0) return 0;
  const uint64_t blocks_needed = length / vfs.f_frsize + (length % vfs.f_frsize != 0 ? 1 : 0);
  return vfs.f_bavail < blocks_needed ? ENOSPC : 0;
}

SystemError unless_done(int result) { return result == 0 ? SystemError() : SystemError::last(); }

}  // namespace

SystemError NativeFile::write_all(std::span<const uint8_t> bytes) {
  const SigpipeIgnored ignored;
  const int fd = static_cast<int>(handle_);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return SystemError::from_errno(EIO);
    if (n < 0) return SystemError::last();
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return {};
}

SystemError NativeFile::set_length(uint64_t length) {
  return unless_done(::ftruncate(static_cast<int>(handle_), static_cast<off_t>(length)));
}

SystemError NativeFile::reserve(uint64_t length) {
  const int fd = static_cast<int>(handle_);
  int error = allocate(fd, length);
  if (error == EOPNOTSUPP || error == EINVAL) error = free_space_error(fd, length);
  return SystemError::from_errno(error);
}

SystemError NativeFile::flush_to_disk() { return unless_done(::fsync(static_cast<int>(handle_))); }

SystemError NativeFile::set_permissions(uint32_t permissions) {
  return unless_done(::fchmod(static_cast<int>(handle_), static_cast<mode_t>(permissions)));
}

SystemError NativeFile::close() {
  if (!is_open()) return {};
  const int fd = static_cast<int>(handle_);
  handle_ = kClosed;
  return unless_done(::close(fd));
}

}  // namespace quire::platform
