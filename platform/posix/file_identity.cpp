/*
 * Answers questions about files from their stat data, following links except when looking up an
 * owner; a failed lookup gives none, false or an empty string.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/users.h"

namespace quire::platform {

namespace {

FileIdentity identity(const struct stat& st) {
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace

std::optional<FileIdentity> identity_of(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return identity(st);
}

std::optional<FileIdentity> standard_output_identity() {
  struct stat st{};
  // A terminal has an identity here too; a failed fstat, as on a closed descriptor, gives none.
  if (fstat(STDOUT_FILENO, &st) != 0) return std::nullopt;
  return identity(st);
}

bool is_null_device(const std::string& path) {
  struct stat st{}, null{};
  // st_rdev is the device a node stands for, unlike st_dev, the file system holding it, so a null
  // node outside /dev matches too.
  return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && stat("/dev/null", &null) == 0 &&
         st.st_rdev == null.st_rdev;
}

std::string owner_of(const std::string& path) {
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) return {};
  const std::string id = "uid " + std::to_string(st.st_uid);
  const std::string name = user_name(static_cast<uint32_t>(st.st_uid));
  return name.empty() ? id : name + " (" + id + ")";
}

}  // namespace quire::platform
