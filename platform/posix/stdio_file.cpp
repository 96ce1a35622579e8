/*
 * Opens stdio streams and tells or sets their size and position. open_stdio_file takes what fopen
 * accepts except a directory, while open_own_file accepts only a regular file of the effective
 * user that group and others cannot write, checked on the open descriptor so that the answers
 * concern the very file that is read.
 */
#include "platform/stdio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::FILE* open_own_file(const std::string& path, OwnFileRefusal& refusal, SystemError& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = SystemError::last();
    refusal = errno == ELOOP ? OwnFileRefusal::kLink : OwnFileRefusal::kCannotOpen;
    return nullptr;
  }
  struct stat st{};
  refusal = OwnFileRefusal::kNone;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    refusal = OwnFileRefusal::kNotRegular;
  else if (st.st_uid != geteuid())
    refusal = OwnFileRefusal::kOtherOwner;
  else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    refusal = OwnFileRefusal::kWritableByOthers;
  // O_NONBLOCK was needed only to keep a FIFO from stalling the open, and is cleared before
  // reading. On success the stream owns the descriptor, so it is closed below only on failure.
  std::FILE* f = refusal == OwnFileRefusal::kNone && ::fcntl(fd, F_SETFL, 0) == 0 ? fdopen(fd, "rb") : nullptr;
  if (f == nullptr) {
    if (refusal == OwnFileRefusal::kNone) {
      error = SystemError::last();
      refusal = OwnFileRefusal::kCannotOpen;
    }
    ::close(fd);
  }
  return f;
}

// -1 for a pipe, a directory or a stream with no descriptor, such as one from fmemopen.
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
