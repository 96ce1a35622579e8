#include "platform/file_identity.h"

#include <sys/stat.h>

namespace quire::platform {

std::optional<FileIdentity> identity_of(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace quire::platform
