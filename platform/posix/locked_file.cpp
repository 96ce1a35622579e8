/*
 * Keeps a file under an exclusive flock and reads or rewrites it through the held descriptor.
 * lock() opens or creates the file, refuses one that another user owns, that group or others may
 * write, or that has several links, and only then asks for the lock. The other methods rely on the
 * descriptor it stores.
 */
#include "platform/locked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quire::platform {

namespace {

// A regular file opened without blocking (a FIFO) and without following a
// link; -1 with `error` set, -2 for anything but a regular file.
int open_regular(const std::string& path, int flags, SystemError& error) {
  // O_NOFOLLOW covers only the last name of the path. The mode 0600 counts only when the file is
  // created, and lets a new file pass the check for group and others in lock().
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = SystemError::last();
    return errno == ELOOP ? -2 : -1;
  }
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -2;
  }
  return fd;
}

std::string read_fd(int fd, size_t limit) {
  std::string out(limit, '\0');
  size_t got = 0;
  // One read may give fewer bytes than asked for; the loop ends at the limit, the end of the file
  // or an error, and what was read so far is returned.
  while (got < limit) {
    const ssize_t n = ::pread(fd, out.data() + got, limit - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return out;
}

}  // namespace

LockOutcome LockedFile::lock(const std::string& path, SystemError& error, LockDoubt& doubt) {
  file_.close();
  doubt = LockDoubt::kNone;
  const int fd = open_regular(path, O_RDWR | O_CREAT, error);
  struct stat st{};
  if (fd == -1) {
    // Another user's file that this one may not open is named as such.
    const bool others = (errno == EACCES || errno == EPERM) && lstat(path.c_str(), &st) == 0 &&
                        S_ISREG(st.st_mode) && st.st_uid != geteuid();
    if (others) doubt = LockDoubt::kOtherOwner;
    return others ? LockOutcome::kNotTrusted : LockOutcome::kFailed;
  }
  if (fd < 0) return LockOutcome::kNotAFile;
  if (fstat(fd, &st) != 0) {
    error = SystemError::last();
    ::close(fd);
    return LockOutcome::kFailed;
  }
  if (st.st_uid != geteuid())
    doubt = LockDoubt::kOtherOwner;
  else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    doubt = LockDoubt::kWritableByOthers;
  else if (st.st_nlink > 1)
    doubt = LockDoubt::kSeveralLinks;
  if (doubt != LockDoubt::kNone) {
    ::close(fd);
    return LockOutcome::kNotTrusted;
  }
  // LOCK_NB makes a lock held elsewhere fail with EWOULDBLOCK instead of waiting.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // close() may change errno, so it is kept first.
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) return LockOutcome::kHeldByOther;
    error = SystemError::from_errno(e);
    return LockOutcome::kFailed;
  }
  file_ = NativeFile(fd);
  return LockOutcome::kLocked;
}

// Device and inode together identify a file, so this turns false once the path is removed or names
// another file or a link.
bool LockedFile::is_named_by(const std::string& path) const {
  struct stat held{}, named{};
  return is_locked() && fstat(static_cast<int>(file_.handle()), &held) == 0 && lstat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::string LockedFile::read(size_t limit) const {
  return is_locked() ? read_fd(static_cast<int>(file_.handle()), limit) : std::string();
}

SystemError LockedFile::rewrite(const std::string& contents) {
  const int fd = static_cast<int>(file_.handle());
  size_t done = 0;
  while (done < contents.size()) {
    const ssize_t n = ::pwrite(fd, contents.data() + done, contents.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? SystemError::last() : SystemError::from_errno(EIO);
    done += static_cast<size_t>(n);
  }
  // Cut after writing: 4 new bytes over 10 old ones would leave 6 old bytes at the end.
  return ::ftruncate(fd, static_cast<off_t>(contents.size())) == 0 ? SystemError() : SystemError::last();
}

// A file that cannot be opened or is not regular reads as empty.
std::string read_small_file(const std::string& path, size_t limit) {
  SystemError error;
  const int fd = open_regular(path, O_RDONLY, error);
  if (fd < 0) return {};
  std::string out = read_fd(fd, limit);
  ::close(fd);
  return out;
}

}  // namespace quire::platform
