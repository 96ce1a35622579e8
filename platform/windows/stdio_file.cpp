/*
 * Opens stdio streams from UTF-8 paths, and measures and moves them with 64-bit offsets. The plain
 * open leaves the work to the C runtime. The stricter one opens a Windows handle, checks that very
 * handle, and only then wraps it in a descriptor and a stream, so that what was checked is what
 * gets read. Failures return a null stream, with the reason in the out parameters.
 */
#include "platform/stdio_file.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "platform/windows/wide.h"

namespace quire::platform {

// A directory refuses with a bare "Permission denied"; it is told as on POSIX.
std::FILE* open_stdio_file(const std::string& path, const char* mode, SystemError& error) {
  const std::wstring wide = widen(path);
  std::FILE* f = _wfopen(wide.c_str(), widen(mode).c_str());
  // errno is taken at once, before the attribute query can disturb it.
  error = f != nullptr ? SystemError() : SystemError::from_errno(errno);
  const DWORD attributes = f == nullptr ? GetFileAttributesW(wide.c_str()) : INVALID_FILE_ATTRIBUTES;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    error = SystemError::from_errno(EISDIR);
  return f;
}

std::FILE* open_own_file(const std::string& path, OwnFileRefusal& refusal, SystemError& error) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target, so that the attributes
  // read below show the link.
  const HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = SystemError::last();
    refusal = OwnFileRefusal::kCannotOpen;
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  refusal = OwnFileRefusal::kNone;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    refusal = OwnFileRefusal::kNotRegular;
  else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    refusal = OwnFileRefusal::kLink;
  if (refusal != OwnFileRefusal::kNone) {
    CloseHandle(h);
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  std::FILE* f = fd < 0 ? nullptr : _fdopen(fd, "rb");
  if (f == nullptr) {
    error = SystemError::from_errno(errno);
    refusal = OwnFileRefusal::kCannotOpen;
    // Once _open_osfhandle succeeds the descriptor owns the handle, and _close closes both; before
    // that the handle must be closed directly.
    if (fd < 0) CloseHandle(h); else _close(fd);
  }
  return f;
}

// Asks the system, so bytes still in the stream's buffer are not counted; -1 for pipes, consoles
// and directories.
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
