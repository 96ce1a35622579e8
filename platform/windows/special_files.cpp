#include "platform/special_files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/windows/wide.h"

namespace quire::platform {

// The C++ library's own symlink call is missing here. A link's target is
// resolved by the system only with backslashes.
bool make_symlink(const std::string& target, const std::string& link, std::string& why) {
  std::wstring to = widen(target);
  std::replace(to.begin(), to.end(), L'/', L'\\');
  const std::wstring wide = widen(link);
  if (!CreateSymbolicLinkW(wide.c_str(), to.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    const DWORD error = GetLastError();
    if (error == ERROR_PRIVILEGE_NOT_HELD) {
      why = "this account may not make symbolic links";
      return false;
    }
    throw std::filesystem::filesystem_error("cannot create symlink", target, link,
                                            std::error_code(static_cast<int>(error), std::system_category()));
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    why = "the system reports the symbolic link made, yet shows no link under its name";
    return false;
  }
  return true;
}

bool make_fifo(const std::string&, std::string& why) {
  why = "Windows has no FIFOs in its filesystems";
  return false;
}

FifoWriter::~FifoWriter() = default;

bool FifoWriter::open(const std::string&) { return false; }

// No stream over memory here: a temporary file holds the bytes. Not the C
// library's tmpfile, which frees the name it picks before it opens it, so
// that streams opened side by side (threads, or the test processes sharing
// one temporary folder) can end up on one file, or on none. CREATE_NEW
// claims the name; the file goes when the stream is closed.
std::FILE* open_bytes(const std::uint8_t* data, std::size_t size) {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return nullptr;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; h == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const std::wstring name = std::wstring(folder) + L"quire-bytes-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetCurrentThreadId()) + L"-" + std::to_wstring(now.QuadPart) + L"-" +
                              std::to_wstring(attempt);
    h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return nullptr;
  }
  const int fd = h == INVALID_HANDLE_VALUE ? -1 : _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
  if (fd == -1) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "w+b");
  if (file == nullptr) {
    _close(fd);
    return nullptr;
  }
  if (std::fwrite(data, 1, size, file) != size || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

std::string full_device() { return ""; }

SmallFilesystem::~SmallFilesystem() = default;

bool SmallFilesystem::mount(const std::string&, int, std::string& why) {
  why = "Windows has no size-limited filesystem that a test can mount";
  return false;
}

bool give_to_another_user(const std::string&, std::string& why) {
  why = "a file's owner here is a matter of the folder's access rules";
  return false;
}

bool make_writable_by_others(const std::string&, std::string& why) {
  why = "a file here has no bits for others; the folder's access rules stand";
  return false;
}

FileSizeLimit::~FileSizeLimit() = default;

bool FileSizeLimit::set(std::uint64_t, std::string& why) {
  why = "Windows has no limit on the size of a process's files";
  return false;
}

FileLock::FileLock(const std::string& path) {
  const HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  OVERLAPPED whole{};
  LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
  handle_ = reinterpret_cast<std::intptr_t>(file);
}

FileLock::~FileLock() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace quire::platform
