/*
 * Opens or creates a file for writing, but refuses a link, anything not regular and a file with
 * several hard links.
 */
#include "platform/plain_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quire::platform {

NativeFile open_plain_file(const char* path, PlainFileRefusal& refusal, SystemError& error) {
  refusal = PlainFileRefusal::kNone;
  error = {};
  // O_NONBLOCK keeps a planted FIFO from blocking the open.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == ELOOP) refusal = PlainFileRefusal::kLink;
    else error = SystemError::last();
    return {};
  }
  NativeFile file(fd);
  struct stat st{};
  // Asked of the open descriptor; with no O_TRUNC above, a refused file keeps its contents.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    refusal = PlainFileRefusal::kNotPlain;
    return {};
  }
  return file;
}

}  // namespace quire::platform
