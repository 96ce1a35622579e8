#include "platform/stdio_file.h"

#include <sys/stat.h>

#include <cerrno>

namespace quire::platform {

// A directory opens for reading here, and fails only at the first read.
std::FILE* open_stdio_file(const std::string& path, const char* mode, SystemError& error) {
  std::FILE* f = std::fopen(path.c_str(), mode);
  error = f != nullptr ? SystemError() : SystemError::last();
  struct stat st{};
  if (f != nullptr && fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    error = SystemError::from_errno(EISDIR);
    return nullptr;
  }
  return f;
}

int64_t regular_file_size(std::FILE* file) {
  struct stat st{};
  const int fd = fileno(file);
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t stdio_position(std::FILE* file) { return static_cast<int64_t>(ftello(file)); }

bool seek_stdio_file(std::FILE* file, int64_t position) {
  return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
}

}  // namespace quire::platform
