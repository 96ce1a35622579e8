#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

#include "platform/windows/wide.h"

namespace quire::platform {

namespace {

// The errno value whose text tells a Windows error as plainly, so that
// messages read the same on both systems; 0 for none.
int errno_alike(int code) {
  switch (code) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:  // "The pipe is being closed": the reader has gone
      return EPIPE;
    default:
      return 0;
  }
}

}  // namespace

SystemError SystemError::last() { return SystemError(static_cast<int>(GetLastError()), true); }

bool SystemError::no_room() const {
  if (!native_) return code_ == ENOSPC;
  return code_ == ERROR_DISK_FULL || code_ == ERROR_HANDLE_DISK_FULL;
}

// The system's own text, in English where the system has it, without the
// full stop and line end it ends with, as strerror's texts have none.
std::string SystemError::message() const {
  if (!native_) return std::strerror(code_);
  if (const int alike = errno_alike(code_)) return std::strerror(alike);
  wchar_t* text = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD n = FormatMessageW(flags, nullptr, static_cast<DWORD>(code_), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                           reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n == 0) n = FormatMessageW(flags, nullptr, static_cast<DWORD>(code_), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n == 0) return "system error " + std::to_string(static_cast<unsigned>(code_));
  while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ' || text[n - 1] == L'.')) --n;
  std::string message = narrow(text, static_cast<int>(n));
  LocalFree(text);
  return message;
}

}  // namespace quire::platform
