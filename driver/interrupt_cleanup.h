#pragma once
// An interrupt (SIGINT, SIGTERM, SIGHUP) while a result is being written
// removes the result's temporary file and ends the process with 128 plus the
// signal's number; nothing else is touched. The handler only reads a fixed
// static table, unlinks and calls _exit, which is safe in whatever thread the
// signal lands. It is in place only while a temporary file is covered; the
// earlier handling comes back after, and a signal ignored at start (as under
// nohup) stays ignored.
#include <string>

namespace quire {

class CoveredTemporaryFile {
 public:
  CoveredTemporaryFile() = default;
  ~CoveredTemporaryFile() { release(); }
  CoveredTemporaryFile(const CoveredTemporaryFile&) = delete;
  CoveredTemporaryFile& operator=(const CoveredTemporaryFile&) = delete;

  // Creates a file as mkstemp does from `path`, whose last six characters are
  // XXXXXX and become the file's name; it is covered from the moment it
  // exists. Returns its descriptor, or -1 with errno set.
  int create(std::string& path);
  // Stops covering the file, once it is renamed into place or removed.
  void release();

 private:
  int slot_ = -1;
};

}  // namespace quire
