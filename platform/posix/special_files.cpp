/*
 * Builds unusual conditions around files: links, FIFOs, a tiny tmpfs, files owned by or writable
 * for others, a low file size limit and a held lock. Several functions return false with the
 * system's reason in `why`, while the classes undo in their destructors what they set up.
 */
#include "platform/special_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/mount.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace quire::platform {

bool make_symlink(const std::string& target, const std::string& link, std::string&) {
  // Throws on failure, so the caller sees an exception rather than false.
  std::filesystem::create_symlink(target, link);
  return true;
}

bool make_fifo(const std::string& path, std::string& why) {
  if (::mkfifo(path.c_str(), 0600) == 0) return true;
  why = std::strerror(errno);
  return false;
}

FifoWriter::~FifoWriter() {
  if (fd_ >= 0) ::close(fd_);
}

bool FifoWriter::open(const std::string& path) {
  // Without blocking, opening for writing fails with ENXIO until a reader has the FIFO open, so
  // the call can be repeated; once open, the descriptor is kept.
  if (fd_ < 0) fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
  return fd_ >= 0;
}

std::FILE* open_bytes(const std::uint8_t* data, std::size_t size) {
  // An empty buffer is no stream on every C library.
  return size > 0 ? ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb") : std::tmpfile();
}

std::string full_device() { return ::access("/dev/full", W_OK) == 0 ? "/dev/full" : ""; }

SmallFilesystem::~SmallFilesystem() {
#ifdef __linux__
  // MNT_DETACH takes the mount off the tree even while files in it are open.
  if (!at_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
#endif
}

bool SmallFilesystem::mount(const std::string& at, int megabytes, std::string& why) {
#ifdef __linux__
  const std::string options = "size=" + std::to_string(megabytes) + "m";
  if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0) {
    at_ = at;
    return true;
  }
  why = std::strerror(errno);
#else
  (void)at, (void)megabytes;
  why = "only Linux mounts a size-limited tmpfs here";
#endif
  return false;
}

bool give_to_another_user(const std::string& path, std::string& why) {
  const uid_t other = geteuid() == 65534 ? 65533 : 65534;
  // A group of -1 leaves the group as it is.
  if (::chown(path.c_str(), other, static_cast<gid_t>(-1)) == 0) return true;
  why = std::string("cannot give a file away: ") + std::strerror(errno);
  return false;
}

bool make_writable_by_others(const std::string& path, std::string& why) {
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0 && ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWOTH) == 0) return true;
  why = std::strerror(errno);
  return false;
}

FileSizeLimit::~FileSizeLimit() {
  if (!set_) return;
  struct rlimit limit{};
  // Read again so that the current hard limit goes back unchanged; only the soft one is restored.
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(before_);
  setrlimit(RLIMIT_FSIZE, &limit);
}

bool FileSizeLimit::set(std::uint64_t bytes, std::string& why) {
  struct rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) {
    why = std::strerror(errno);
    return false;
  }
  before_ = static_cast<std::uint64_t>(limit.rlim_cur);
  // Only the soft limit moves, which the process may raise again up to the hard one.
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
    why = std::strerror(errno);
    return false;
  }
  set_ = true;
  return true;
}

// Waits until no one else holds the lock; closing the descriptor releases it.
FileLock::FileLock(const std::string& path) : handle_(::open(path.c_str(), O_CREAT | O_RDWR, 0644)) {
  if (handle_ >= 0) ::flock(static_cast<int>(handle_), LOCK_EX);
}

FileLock::~FileLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace quire::platform
