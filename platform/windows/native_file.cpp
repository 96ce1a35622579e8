#include "platform/native_file.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/windows/wide.h"

namespace quire::platform {

namespace {

SystemError unless_done(BOOL ok) { return ok ? SystemError() : SystemError::last(); }

// ERROR_DISK_FULL when the volume holding `file` plainly has fewer than
// `length` bytes free; no error where that cannot be told.
SystemError free_space_error(HANDLE file, uint64_t length) {
  std::vector<wchar_t> path(32768);
  const DWORD n = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), VOLUME_NAME_DOS);
  if (n == 0 || n >= path.size()) return {};
  std::wstring directory(path.data(), n);
  directory.resize(directory.find_last_of(L'\\') + 1);
  ULARGE_INTEGER free_bytes{};
  if (!GetDiskFreeSpaceExW(directory.c_str(), &free_bytes, nullptr, nullptr)) return {};
  if (free_bytes.QuadPart >= length) return {};
  SetLastError(ERROR_DISK_FULL);
  return SystemError::last();
}

}  // namespace

SystemError NativeFile::write_all(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), DWORD{1} << 30));
    DWORD written = 0;
    if (!WriteFile(handle_of(*this), bytes.data(), chunk, &written, nullptr)) return SystemError::last();
    if (written == 0) return SystemError::from_errno(EIO);
    bytes = bytes.subspan(written);
  }
  return {};
}

// As ftruncate, it leaves the position of the next write where it was.
SystemError NativeFile::set_length(uint64_t length) {
  const HANDLE h = handle_of(*this);
  LARGE_INTEGER at{}, was{};
  at.QuadPart = static_cast<LONGLONG>(length);
  if (!SetFilePointerEx(h, LARGE_INTEGER{}, &was, FILE_CURRENT) || !SetFilePointerEx(h, at, nullptr, FILE_BEGIN))
    return SystemError::last();
  const SystemError error = unless_done(SetEndOfFile(h));
  SetFilePointerEx(h, was, nullptr, FILE_BEGIN);
  return error;
}

// As fallocate: the room allocated and the file made at least that long.
// Where the filesystem cannot allocate (nor can wine), the free space of its
// volume is checked, and setting the file's end then claims the room.
SystemError NativeFile::reserve(uint64_t length) {
  const HANDLE h = handle_of(*this);
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(length);
  if (!SetFileInformationByHandle(h, FileAllocationInfo, &allocation, sizeof allocation)) {
    const SystemError refused = SystemError::last();
    if (refused.code() == ERROR_DISK_FULL || refused.code() == ERROR_HANDLE_DISK_FULL) return refused;
    if (const SystemError short_of_room = free_space_error(h, length)) return short_of_room;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size)) return SystemError::last();
  return static_cast<uint64_t>(size.QuadPart) < length ? set_length(length) : SystemError();
}

SystemError NativeFile::flush_to_disk() { return unless_done(FlushFileBuffers(handle_of(*this))); }

// A new file takes the access rules of its directory; there are no bits to set.
SystemError NativeFile::set_permissions(uint32_t) { return {}; }

SystemError NativeFile::close() {
  if (!is_open()) return {};
  const HANDLE handle = handle_of(*this);
  handle_ = kClosed;
  return unless_done(CloseHandle(handle));
}

}  // namespace quire::platform
