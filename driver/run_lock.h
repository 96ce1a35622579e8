#pragma once
// One run per OUTPUT. A run holds an exclusive lock on a lock file beside
// OUTPUT (".NAME.quire-lock"; for OUTPUT "-" and --test beside the checkpoint
// in the working directory) from before it reads, removes or creates any of
// its files until it ends; the system drops the lock however the process
// ends, so a killed run never blocks the next. The lock file also records
// the temporary files the run creates, noted before each exists: the next
// holder removes what a kill left behind, and nothing else. The lock file
// itself goes when the run ends by itself or on a caught signal.
#include <string>
#include <vector>

#include "driver/interrupt_cleanup.h"
#include "format/status.h"
#include "platform/locked_file.h"

namespace quire {

// The lock file of the run of ARCHIVE into OUTPUT (empty OUTPUT: --test).
std::string lock_path(const std::string& archive_path, const std::string& output_path);

class RunLock : public TemporaryRecord {
 public:
  RunLock() = default;
  ~RunLock();  // removes the lock file and drops the lock
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  enum class Outcome { kLocked, kHeld, kFailed };
  // Takes the lock on `path`; kHeld, with `status` saying so ("another
  // quire (pid N) is <doing>; wait for it or stop it"), when another run
  // holds it; kFailed, with the reason, when the lock file cannot be made
  // or is not a regular file.
  Outcome take(const std::string& path, const std::string& doing, Status& status);
  bool held() const { return file_.is_locked(); }
  const std::string& path() const { return path_; }

  // Removes the files the previous holder's record names that are plain
  // files of one of `patterns` (paths whose last six characters are XXXXXX,
  // the rest the same directory and name).
  void remove_recorded(const std::vector<std::string>& patterns);

  void note(const std::string& path) override;
  void forget(const std::string& path) override;
  // Tests: drops the lock and leaves the lock file and its record, as a kill does.
  void abandon();

 private:
  void write_record();

  platform::LockedFile file_;
  std::string path_;
  std::string previous_;  // the previous holder's record
  std::vector<std::string> temporaries_;
  CoveredTemporaryFile cover_;
};

}  // namespace quire
