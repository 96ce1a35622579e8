#include "platform/file_system.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/windows/wide.h"

namespace quire::platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens what `path` names, through links, only to ask about it.
HANDLE open_to_query(const std::wstring& path) {
  return CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

NativeFile opened(HANDLE handle, SystemError& error) {
  error = handle != INVALID_HANDLE_VALUE ? SystemError() : SystemError::last();
  return file_of(handle);
}

// Six name characters from a counter mixed with the clock and the process id.
void fill_unique_name(std::string& path, uint64_t attempt) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  uint64_t x = static_cast<uint64_t>(now.QuadPart) ^ (uint64_t{GetCurrentProcessId()} << 32) ^ (attempt * 0x9E3779B97F4A7C15u);
  for (size_t i = path.size() - 6; i < path.size(); ++i) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    path[i] = kLetters[(x >> 33) % 36];
  }
}

}  // namespace

size_t name_length(const std::string& name) { return widen(name).size(); }

size_t longest_name(const std::string& directory) {
  std::vector<wchar_t> root(32768);
  DWORD longest = 0;
  const std::wstring wide = widen(directory.empty() ? "." : directory);
  if (GetVolumePathNameW(wide.c_str(), root.data(), static_cast<DWORD>(root.size())) &&
      GetVolumeInformationW(root.data(), nullptr, 0, nullptr, &longest, nullptr, nullptr, 0) && longest > 0)
    return longest;
  return 255;
}

PathInfo path_info(const std::string& path) {
  const HANDLE h = open_to_query(widen(path));
  if (h == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION info{};
  const bool regular = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  CloseHandle(h);
  return {regular ? PathKind::kRegular : PathKind::kOther, 0};
}

bool name_exists(const std::string& path) { return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

namespace {

// The final path of what `wide` names, through links; empty when it names nothing.
std::string final_path(const std::wstring& wide) {
  const HANDLE h = open_to_query(wide);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::vector<wchar_t> target(32768);
  const DWORD n = GetFinalPathNameByHandleW(h, target.data(), static_cast<DWORD>(target.size()), VOLUME_NAME_DOS);
  CloseHandle(h);
  return n > 0 && n < target.size() ? narrow(target.data(), static_cast<int>(n)) : std::string();
}

}  // namespace

// An existing file comes back as the system spells it, in the case of its
// own name; a new one in its folder's final path.
std::string resolved_path(const std::string& path) {
  if (const std::string whole = final_path(widen(path)); !whole.empty()) return whole;
  const size_t slash = path.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string resolved = name.empty() || name == "." || name == ".." ? std::string() : final_path(widen(folder));
  if (resolved.empty()) return path;
  return resolved.back() == '\\' ? resolved + name : resolved + "\\" + name;
}

bool same_name(const std::string& a, const std::string& b) {
  const std::wstring wa = widen(a), wb = widen(b);
  return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(), static_cast<int>(wb.size()), TRUE) ==
         CSTR_EQUAL;
}

// Shared for deletion, so that an interrupt can remove it while it is open.
NativeFile create_new_file(std::string& path, SystemError& error,
                           const std::function<void(const std::string&)>& before) {
  for (uint64_t attempt = 0;; ++attempt) {
    fill_unique_name(path, attempt);
    if (before) before(path);
    const HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                 nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS || attempt == 100) return opened(h, error);
  }
}

// A directory refuses with a bare "Access is denied"; it is told as on POSIX.
NativeFile open_existing_for_writing(const std::string& path, SystemError& error) {
  const std::wstring wide = widen(path);
  NativeFile file = opened(CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                           error);
  const DWORD attributes = error ? GetFileAttributesW(wide.c_str()) : INVALID_FILE_ATTRIBUTES;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    error = SystemError::from_errno(EISDIR);
  return file;
}

// Written through a handle of its own, which knows no text mode; the C
// library's stdout is switched to binary too, for whatever it writes after.
NativeFile open_standard_output(SystemError& error) {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
  HANDLE duplicate = INVALID_HANDLE_VALUE;
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
  } else if (!DuplicateHandle(GetCurrentProcess(), out, GetCurrentProcess(), &duplicate, 0, FALSE,
                              DUPLICATE_SAME_ACCESS)) {
    duplicate = INVALID_HANDLE_VALUE;
  }
  return opened(duplicate, error);
}

SystemError replace_file(const std::string& from, const std::string& to) {
  if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return {};
  return SystemError::last();
}

void remove_file(const std::string& path) { DeleteFileW(widen(path).c_str()); }

bool remove_plain_file(const std::string& path) {
  const std::wstring wide = widen(path);
  const HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool plain = GetFileInformationByHandle(h, &info) &&
                     (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
                     info.nNumberOfLinks == 1;
  CloseHandle(h);
  return plain && DeleteFileW(wide.c_str()) != 0;
}

}  // namespace quire::platform
