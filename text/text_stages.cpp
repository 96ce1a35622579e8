// STAND-IN: replaced by the real text stages.
#include "text/text_stages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quire {

StageStatus rebuild_dictionary(const Layout&, const uint8_t*, std::vector<uint8_t>& dictionary_file) {
  dictionary_file.clear();
  return {};
}

bool write_dictionary_file(const char* path, const std::vector<uint8_t>& bytes, std::string& why) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) {
    why = std::strerror(errno);
    return false;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) {
    why = "write failed";
    return false;
  }
  return true;
}

StageStatus restore_text(const Layout&, uint8_t*, const std::vector<uint8_t>&,
                         std::span<uint8_t>, std::span<uint8_t>) {
  return {};
}

}  // namespace quire
