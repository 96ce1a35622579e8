#pragma once
// A small file that one process at a time holds: an exclusive lock that the
// system drops when the process ends, however it ends (flock on POSIX,
// LockFileEx on Windows), so a killed holder never blocks the next one. The
// holder may read and rewrite the file; others may read it. A file that the
// holder's own could not have made is never locked nor written: on POSIX
// another user's, one that group or others may write, and on both one with
// more than one link.
#include <cstddef>
#include <string>

#include "platform/native_file.h"
#include "platform/system_error.h"

namespace quire::platform {

enum class LockOutcome { kLocked, kHeldByOther, kNotAFile, kNotTrusted, kFailed };
// Why a file at the name is not trusted (kNotTrusted).
enum class LockDoubt { kNone, kOtherOwner, kWritableByOthers, kSeveralLinks };

class LockedFile {
 public:
  LockedFile() = default;
  // Opens or creates `path` (never through a link, never anything but a
  // regular file: kNotAFile), checks that it may be trusted (else
  // kNotTrusted, with `doubt`), and locks it without waiting.
  LockOutcome lock(const std::string& path, SystemError& error, LockDoubt& doubt);
  bool is_locked() const { return file_.is_open(); }
  // True when `path` names the very file locked (a holder that ended may have
  // removed the name, and another run made a new file of it).
  bool is_named_by(const std::string& path) const;
  // Up to `limit` bytes from the file's start.
  std::string read(size_t limit) const;
  // Makes `contents` the whole file.
  SystemError rewrite(const std::string& contents);
  // Drops the lock (closes the file).
  void unlock() { file_.close(); }

 private:
  NativeFile file_;
};

// Up to `limit` bytes of the regular file `path` (a link not followed, a
// FIFO never waited on); empty when it cannot be read.
std::string read_small_file(const std::string& path, size_t limit);

}  // namespace quire::platform
