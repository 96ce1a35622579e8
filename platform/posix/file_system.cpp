#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace quire::platform {

namespace {

mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Six name characters from a counter mixed with the clock and the process id.
void fill_unique_name(std::string& path, uint64_t attempt) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  struct timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t x = (static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec)) ^
               (static_cast<uint64_t>(getpid()) << 40) ^ (attempt * 0x9E3779B97F4A7C15u);
  for (size_t i = path.size() - 6; i < path.size(); ++i) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    path[i] = kLetters[(x >> 33) % 62];
  }
}

NativeFile opened(int fd, SystemError& error) {
  error = fd >= 0 ? SystemError() : SystemError::last();
  return NativeFile(fd);
}

}  // namespace

size_t name_length(const std::string& name) { return name.size(); }

size_t longest_name(const std::string& directory) {
  errno = 0;
  const long longest = ::pathconf(directory.c_str(), _PC_NAME_MAX);
  if (longest > 0) return static_cast<size_t>(longest);
  return errno == 0 && longest == -1 ? SIZE_MAX : 255;  // -1 without an error: no limit
}

PathInfo path_info(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return {PathKind::kMissing, new_file_mode()};
  return {S_ISREG(st.st_mode) ? PathKind::kRegular : PathKind::kOther, static_cast<uint32_t>(st.st_mode & 07777)};
}

bool name_exists(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

std::string link_target(const std::string& path) {
  char resolved[PATH_MAX];
  struct stat st{};
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && realpath(path.c_str(), resolved) != nullptr)
    return resolved;
  return path;
}

NativeFile create_new_file(std::string& path, SystemError& error,
                           const std::function<void(const std::string&)>& before) {
  for (uint64_t attempt = 0;; ++attempt) {
    fill_unique_name(path, attempt);
    if (before) before(path);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST || attempt == 100) return opened(fd, error);
  }
}

NativeFile open_existing_for_writing(const std::string& path, SystemError& error) {
  return opened(::open(path.c_str(), O_WRONLY | O_CLOEXEC), error);
}

// Standard output open only for reading (as a closed one is made at start)
// fails here, before the run, rather than at its first write.
NativeFile open_standard_output(SystemError& error) {
  const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
  if (flags != -1 && (flags & O_ACCMODE) == O_RDONLY) {
    error = SystemError::from_errno(EBADF);
    return {};
  }
  return opened(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0), error);
}

SystemError replace_file(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? SystemError() : SystemError::last();
}

void remove_file(const std::string& path) { ::unlink(path.c_str()); }

bool remove_plain_file(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && ::unlink(path.c_str()) == 0;
}

}  // namespace quire::platform
