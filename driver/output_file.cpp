#include "driver/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace quire {

namespace {

std::string directory_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An existing OUTPUT reached through a symlink is replaced where the link points.
std::string resolve_target(const std::string& path) {
  char resolved[PATH_MAX];
  struct stat st{};
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && realpath(path.c_str(), resolved) != nullptr)
    return resolved;
  return path;
}

mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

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

bool write_all(int fd, std::span<const uint8_t> bytes) {
  const SigpipeIgnored ignored;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return true;
}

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

}  // namespace

bool is_same_file(const std::string& a, const std::string& b) {
  struct stat sa{}, sb{};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  covered_.release();
  temporary_.clear();
}

Status OutputFile::open(const std::string& path) {
  discard();
  if (path == kStandardOutput) {
    target_ = path;
    fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    return fd_ >= 0 ? Status() : Status::io_error(std::strerror(errno));
  }
  target_ = resolve_target(path);
  struct stat st{};
  const bool exists = stat(target_.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    return fd_ >= 0 ? Status() : Status::io_error(std::strerror(errno));
  }
  std::string name = directory_of(target_) + "/." + base_name_of(target_) + ".XXXXXX";
  fd_ = covered_.create(name);
  if (fd_ < 0) {
    return Status::io_error("cannot create a temporary file in '" + directory_of(target_) +
                            "': " + std::strerror(errno));
  }
  temporary_ = name;
  // A replaced file keeps its permissions; a new one gets the usual ones.
  if (fchmod(fd_, exists ? (st.st_mode & 07777) : new_file_mode()) != 0) {
    Status failed = Status::io_error(std::strerror(errno));
    discard();
    return failed;
  }
  return {};
}

Status OutputFile::reserve(uint64_t length) {
  if (temporary_.empty() || length == 0) return {};
  int error = allocate(fd_, length);
  if (error == EOPNOTSUPP || error == EINVAL) error = free_space_error(fd_, length);
  if (error == 0) return {};
  discard();
  return Status::io_error(std::strerror(error));
}

Status OutputFile::commit(std::span<const uint8_t> bytes) {
  const bool replace = !temporary_.empty();
  int error = 0;
  if (fd_ < 0) {
    error = EBADF;
  } else if (!write_all(fd_, bytes) ||
             (replace && (::ftruncate(fd_, static_cast<off_t>(bytes.size())) != 0 || ::fsync(fd_) != 0))) {
    error = errno;
  }
  if (fd_ >= 0 && ::close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  if (error == 0 && replace && ::rename(temporary_.c_str(), target_.c_str()) != 0) error = errno;
  if (error != 0) {
    discard();
    return Status::io_error(std::strerror(error));
  }
  covered_.release();
  temporary_.clear();
  return {};
}

}  // namespace quire
