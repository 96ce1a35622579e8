#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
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

NativeFile open_standard_output(SystemError& error) {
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
