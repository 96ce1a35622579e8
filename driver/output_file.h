#pragma once
// Safe writing of a result file. The document goes to a temporary file created
// beside OUTPUT and is renamed over it only once it is whole and on disk, so a
// failed run never leaves a partial file nor destroys an earlier one. An
// existing OUTPUT that is not a regular file (a device, a pipe) cannot be
// replaced that way; it is opened at once and written at the end. The room
// for a regular file is claimed at the start, so a full disk fails a run
// before its decoding rather than after. An interrupt removes the temporary
// file (see interrupt_cleanup.h). OUTPUT "-" is standard output, written
// directly like a pipe.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "driver/interrupt_cleanup.h"
#include "format/status.h"
#include "platform/file_identity.h"
#include "platform/native_file.h"

namespace quire {

// True when both paths name one existing file (the same file identity),
// through any symlink, hard link or spelling of the path.
bool is_same_file(const std::string& a, const std::string& b);
// The temporary file's name for `target` is this pattern with the six X
// replaced; true when `name` (a final component) is one of them.
bool is_temporary_name_for(const std::string& target, const std::string& name);

class OutputFile {
 public:
  static constexpr const char* kStandardOutput = "-";

  OutputFile() = default;
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The identity of the file that OUTPUT `path` names (for "-", standard
  // output's), or none when there is no such file yet.
  static std::optional<platform::FileIdentity> identity_of(const std::string& path);

  // The pattern of the temporary file's path for OUTPUT `path` (its last six
  // characters XXXXXX), or empty where no temporary file is made.
  static std::string temporary_pattern_of(const std::string& path);

  // Creates the temporary file (or opens a non-regular OUTPUT or standard
  // output), noting its name in `record` when not null.
  Status open(const std::string& path, TemporaryRecord* record = nullptr);
  // Reserves `length` bytes for the temporary file; fails, having removed it,
  // when the filesystem has no room for them. Where it cannot reserve, only a
  // plain lack of free space fails. Does nothing for a non-regular OUTPUT.
  Status reserve(uint64_t length);
  // Writes all bytes, flushes them to disk and puts the file in place, with
  // exactly their length whatever was reserved. A closed pipe is an error,
  // not the end of the process.
  Status commit(std::span<const uint8_t> bytes);

  const std::string& temporary_path() const { return temporary_; }
  // Tests: leaves the temporary file behind, as a kill does.
  void abandon() {
    file_.close();
    covered_.leave();
    temporary_.clear();
  }
  // The file that ends up holding the bytes (OUTPUT, or where its link points).
  const std::string& target() const { return target_; }

 private:
  void discard();

  platform::NativeFile file_;
  std::string target_;     // the file that ends up holding the bytes
  std::string temporary_;  // empty when writing to target_ directly
  CoveredTemporaryFile covered_;
};

}  // namespace quire
