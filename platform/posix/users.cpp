/*
 * Answers ownership questions from the effective user id, file metadata and the password database,
 * with may_replace leaning on folder_of because a rename is governed by the folder.
 */
#include "platform/users.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace quire::platform {

namespace {

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // "/a" gives "/", where cutting at 0 would leave an empty path; "x/a" gives "x".
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

uint32_t user_id() { return static_cast<uint32_t>(::geteuid()); }

std::optional<uint32_t> owner_id(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint32_t>(st.st_uid);
}

std::string user_name(uint32_t id) {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
  struct passwd entry{};
  struct passwd* found = nullptr;
  // An unknown id returns 0 with `found` null, so both are tested.
  if (::getpwuid_r(static_cast<uid_t>(id), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return {};
  return found->pw_name;
}

bool may_replace(const std::string& path) {
  const uid_t me = ::geteuid();
  struct stat file{}, folder{};
  if (me == 0 || ::lstat(path.c_str(), &file) != 0 || file.st_uid == me) return true;
  if (::stat(folder_of(path).c_str(), &folder) != 0) return true;  // the write then says why
  // Without the sticky bit the folder's write permission decides, and the rename itself reports
  // that.
  return (folder.st_mode & S_ISVTX) == 0 || folder.st_uid == me;
}

}  // namespace quire::platform
