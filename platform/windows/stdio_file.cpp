#include "platform/stdio_file.h"

#include <io.h>

#include <cerrno>

#include "platform/windows/wide.h"

namespace quire::platform {

// A directory refuses with a bare "Permission denied"; it is told as on POSIX.
std::FILE* open_stdio_file(const std::string& path, const char* mode, SystemError& error) {
  const std::wstring wide = widen(path);
  std::FILE* f = _wfopen(wide.c_str(), widen(mode).c_str());
  error = f != nullptr ? SystemError() : SystemError::from_errno(errno);
  const DWORD attributes = f == nullptr ? GetFileAttributesW(wide.c_str()) : INVALID_FILE_ATTRIBUTES;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    error = SystemError::from_errno(EISDIR);
  return f;
}

int64_t regular_file_size(std::FILE* file) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  BY_HANDLE_FILE_INFORMATION info{};
  LARGE_INTEGER size{};
  if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !GetFileSizeEx(h, &size))
    return -1;
  return size.QuadPart;
}

int64_t stdio_position(std::FILE* file) { return _ftelli64(file); }

bool seek_stdio_file(std::FILE* file, int64_t position) { return _fseeki64(file, position, SEEK_SET) == 0; }

}  // namespace quire::platform
