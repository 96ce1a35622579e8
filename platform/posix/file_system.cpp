/*
 * Works on files by path through POSIX calls: it looks up what a name stands for, follows links to
 * a final name, and creates, opens, renames and removes. New and existing files and the copy of
 * standard output leave here as a NativeFile, with the outcome in a SystemError taken from errno
 * right after a failing call.
 */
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

// umask() hands back the old mask only while setting a new one, so it is put back at once. A mask
// of 022 gives 0644.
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
  // Overwrites the last six characters, so the path must have at least six; in a shorter one the
  // index wraps past the end and nothing changes.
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
  // pathconf() returns -1 both for an error and for no limit; only an errno cleared beforehand
  // tells them apart.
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

// A link to nothing still exists here, since lstat looks at the name itself, while path_info()
// reports it as missing.
bool name_exists(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

// Follows links at the last name by hand, then resolves only the folder, because realpath on the
// whole would fail for a file not made yet. If /a/b links to ../c/d, it becomes /a/../c/d and,
// with plain folders, /c/d.
std::string resolved_path(const std::string& path) {
  std::string at = path;
  // As many links in a row as the system itself follows.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st{};
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string text(PATH_MAX, '\0');
    const ssize_t n = ::readlink(at.c_str(), text.data(), text.size());
    // readlink cuts a long text without saying so, and a full buffer may be such a cut.
    if (n <= 0 || static_cast<size_t>(n) >= text.size()) break;
    text.resize(static_cast<size_t>(n));
    const size_t slash = at.find_last_of('/');
    at = text.front() == '/' || slash == std::string::npos ? text : at.substr(0, slash + 1) + text;
  }
  const size_t slash = at.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : at.substr(0, slash);
  const std::string name = slash == std::string::npos ? at : at.substr(slash + 1);
  char real[PATH_MAX];
  if (name.empty() || name == "." || name == ".." || realpath(folder.c_str(), real) == nullptr) return at;
  const std::string resolved = real;
  return resolved.back() == '/' ? resolved + name : resolved + "/" + name;
}

bool same_name(const std::string& a, const std::string& b) { return a == b; }

NativeFile create_new_file(std::string& path, SystemError& error,
                           const std::function<void(const std::string&)>& before) {
  for (uint64_t attempt = 0;; ++attempt) {
    fill_unique_name(path, attempt);
    if (before) before(path);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Only a taken name is worth another try; after 101 of them EEXIST is returned.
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
  // A duplicate, so closing it leaves descriptor 1 open.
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
