#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace quire::platform {

namespace {

mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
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

std::string link_target(const std::string& path) {
  char resolved[PATH_MAX];
  struct stat st{};
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && realpath(path.c_str(), resolved) != nullptr)
    return resolved;
  return path;
}

NativeFile create_new_file(std::string& path, SystemError& error) { return opened(mkstemp(path.data()), error); }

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
