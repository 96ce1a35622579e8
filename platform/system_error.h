#pragma once
// The error of a failed call to the system, kept as its code and told in the
// system's own words: strerror on POSIX, the system's message table on
// Windows (where the C library's own errors are still errno values).
#include <string>

namespace quire::platform {

class SystemError {
 public:
  SystemError() = default;  // no error
  // An errno value, as the C library reports it.
  static SystemError from_errno(int code) { return SystemError(code, false); }
  // The calling thread's last error: errno on POSIX, GetLastError on Windows.
  static SystemError last();

  bool failed() const { return code_ != 0; }
  explicit operator bool() const { return failed(); }
  int code() const { return code_; }
  std::string message() const;
  // The file system has no room (a full disk or a used-up quota), which may
  // change while the process runs, unlike most errors.
  bool no_room() const;

 private:
  SystemError(int code, bool native) : code_(code), native_(native) {}
  int code_ = 0;
  [[maybe_unused]] bool native_ = false;  // a Windows API code, not errno (never on POSIX)
};

}  // namespace quire::platform
