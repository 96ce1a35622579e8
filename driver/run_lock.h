#pragma once
// One run per OUTPUT. A run holds an exclusive lock on a lock file beside
// OUTPUT's target (".NAME.quire-lock"; for OUTPUT "-" and --test beside the
// checkpoint in the working directory) from before it reads, removes or
// creates any of its files until it ends; the system drops the lock however
// the process ends, so a killed run never blocks the next. The lock file also
// records what the run does and, by name alone, the temporary files it
// creates beside it, noted before each exists: the next holder removes what
// a kill left behind, and nothing else. A record is obeyed only from a file
// the user's own run could have made (see platform/locked_file.h). The lock
// file goes when the run ends by itself or on a caught signal, while its
// name is still the file the run holds.
#include <string>
#include <vector>

#include "driver/interrupt_cleanup.h"
#include "format/status.h"
#include "platform/locked_file.h"

namespace quire {

// The lock file of the run of ARCHIVE into OUTPUT (empty OUTPUT: --test).
std::string lock_path(const std::string& archive_path, const std::string& output_path);

class RunLock final : public TemporaryRecord {
 public:
  RunLock() = default;
  ~RunLock();  // removes the lock file, while still named so, and drops the lock
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  enum class Outcome { kLocked, kHeld, kNotTrusted, kFailed };
  // Takes the lock on `path` for a run `doing` something ("restoring 'A'
  // into 'B'", which the record keeps for the runs it refuses). kHeld, with
  // `status` saying so ("another quire (pid N) is <its doing>; wait for it
  // or stop it"), when another run holds it, after a short wait for a holder
  // that is gone or ending; kNotTrusted, with what was found and whose it
  // is, for a file at the name whose record is not to be obeyed; kFailed,
  // with the reason, when the lock file cannot be made or is not a regular
  // file.
  Outcome take(const std::string& path, const std::string& doing, Status& status);
  bool held() const { return file_.is_locked(); }
  const std::string& path() const { return path_; }

  // Removes the files the previous holder's record names that are plain
  // files of one of `patterns` (paths whose last six characters are XXXXXX),
  // in the pattern's folder.
  void remove_recorded(const std::vector<std::string>& patterns);

  void note(const std::string& path) override;
  void forget(const std::string& path) override;
  // Whether the lock file's name is still the file held. A run whose lock
  // file was taken away says so once and takes the name again where it is
  // free; false while it cannot.
  bool still_named() override;
  // Tests: drops the lock and leaves the lock file and its record, as a kill does.
  void abandon();

 private:
  void write_record();

  platform::LockedFile file_;
  std::string path_;
  std::string doing_;
  std::string previous_;  // the previous holder's record
  std::vector<std::string> temporaries_;
  CoveredTemporaryFile cover_;
  bool said_lost_ = false;
};

}  // namespace quire
