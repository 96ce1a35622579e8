#include "platform/plain_file.h"

#include "platform/windows/wide.h"

namespace quire::platform {

// The open does not follow a reparse point (a symbolic link, a junction): it
// opens the point itself, which is then refused unwritten.
NativeFile open_plain_file(const char* path, PlainFileRefusal& refusal, SystemError& error) {
  refusal = PlainFileRefusal::kNone;
  error = {};
  const HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = SystemError::last();
    return {};
  }
  NativeFile file = file_of(h);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) {
    error = SystemError::last();
    return {};
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    refusal = PlainFileRefusal::kLink;
    return {};
  }
  if (GetFileType(h) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      info.nNumberOfLinks != 1) {
    refusal = PlainFileRefusal::kNotPlain;
    return {};
  }
  return file;
}

}  // namespace quire::platform
