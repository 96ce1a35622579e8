/*
 * Holds a file under an exclusive one-byte lock through a handle kept in file_, and reads and
 * rewrites it through that same handle. LockedFile::lock opens or creates the file, turns away
 * non-regular and multiply linked ones, then tries the lock without waiting. Since the name can
 * come to mean another file meanwhile, is_named_by compares the held handle with what the path
 * names now. read_small_file takes no lock.
 */
#include "platform/locked_file.h"

#include "platform/windows/wide.h"

namespace quire::platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The byte locked lies far past any contents, which others then still read.
OVERLAPPED lock_place() {
  // Only the high half is set: 0x40000000 shifted up by 32 bits is offset 2^62.
  OVERLAPPED at{};
  at.OffsetHigh = 0x40000000;
  return at;
}

// A regular file, never a reparse point; INVALID_HANDLE_VALUE with `error`
// set, or with `error` clear for anything but a regular file.
HANDLE open_regular(const std::string& path, DWORD access, DWORD disposition, SystemError& error) {
  // With the reparse point flag a link itself is opened, so the attributes below show the link and
  // not its target.
  const HANDLE h = CreateFileW(widen(path).c_str(), access, kShareAll, nullptr, disposition,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = SystemError::last();
    return h;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    CloseHandle(h);
    // A clear error is how lock tells kNotAFile from kFailed.
    error = SystemError();
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

std::string read_handle(HANDLE h, size_t limit) {
  std::string out(limit, '\0');
  // The zero offset reads from the start wherever the handle's position stands, as after a
  // rewrite.
  OVERLAPPED at{};
  DWORD got = 0;
  if (!ReadFile(h, out.data(), static_cast<DWORD>(limit), &got, &at)) got = 0;
  out.resize(got);
  return out;
}

}  // namespace

// The folder's access rules stand for the owner and the writers.
LockOutcome LockedFile::lock(const std::string& path, SystemError& error, LockDoubt& doubt) {
  // file_ is closed first and set again only on kLocked, so a failed attempt also gives up an
  // earlier lock.
  file_.close();
  doubt = LockDoubt::kNone;
  const HANDLE h = open_regular(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, error);
  if (h == INVALID_HANDLE_VALUE) return error ? LockOutcome::kFailed : LockOutcome::kNotAFile;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(h, &info) && info.nNumberOfLinks > 1) {
    CloseHandle(h);
    doubt = LockDoubt::kSeveralLinks;
    return LockOutcome::kNotTrusted;
  }
  OVERLAPPED at = lock_place();
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    // Kept before CloseHandle, which may change the thread's last error.
    const DWORD code = GetLastError();
    CloseHandle(h);
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return LockOutcome::kHeldByOther;
    SetLastError(code);
    error = SystemError::last();
    return LockOutcome::kFailed;
  }
  file_ = file_of(h);
  return LockOutcome::kLocked;
}

bool LockedFile::is_named_by(const std::string& path) const {
  if (!is_locked()) return false;
  BY_HANDLE_FILE_INFORMATION held{}, named{};
  if (!GetFileInformationByHandle(handle_of(file_), &held)) return false;
  SystemError error;
  const HANDLE h = open_regular(path, 0, OPEN_EXISTING, error);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool same = GetFileInformationByHandle(h, &named) && held.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
                    held.nFileIndexHigh == named.nFileIndexHigh && held.nFileIndexLow == named.nFileIndexLow;
  CloseHandle(h);
  return same;
}

std::string LockedFile::read(size_t limit) const {
  return is_locked() ? read_handle(handle_of(file_), limit) : std::string();
}

// Call it only with the lock held. The new bytes go over the old from offset 0 and the length is
// set last: 10 bytes over 25 leave 15 old ones until set_length(10) cuts them off.
SystemError LockedFile::rewrite(const std::string& contents) {
  const HANDLE h = handle_of(file_);
  OVERLAPPED at{};
  DWORD written = 0;
  if (!contents.empty() && (!WriteFile(h, contents.data(), static_cast<DWORD>(contents.size()), &written, &at) ||
                            written != contents.size()))
    return SystemError::last();
  return file_.set_length(contents.size());
}

std::string read_small_file(const std::string& path, size_t limit) {
  SystemError error;
  const HANDLE h = open_regular(path, GENERIC_READ, OPEN_EXISTING, error);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string out = read_handle(h, limit);
  CloseHandle(h);
  return out;
}

}  // namespace quire::platform
