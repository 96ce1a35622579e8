#include "platform/file_identity.h"

#include <sys/stat.h>
#include <unistd.h>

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
  if (fstat(STDOUT_FILENO, &st) != 0) return std::nullopt;
  return identity(st);
}

}  // namespace quire::platform
