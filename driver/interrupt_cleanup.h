#pragma once
// An interrupt while a result is being written removes the result's temporary
// file and ends the process with 128 plus the signal's number; nothing else is
// touched (the interrupts and their statuses: platform/interrupts.h). The
// action only reads a fixed static table and removes files, which is safe in
// whatever thread the interrupt lands. It is in place only while a temporary
// file is covered; the earlier handling comes back after, and an interrupt
// ignored at start (as under nohup) stays ignored.
#include <string>

#include "platform/native_file.h"
#include "platform/system_error.h"

namespace quire {

class CoveredTemporaryFile {
 public:
  CoveredTemporaryFile() = default;
  ~CoveredTemporaryFile() { release(); }
  CoveredTemporaryFile(const CoveredTemporaryFile&) = delete;
  CoveredTemporaryFile& operator=(const CoveredTemporaryFile&) = delete;

  // Creates a file as mkstemp does from `path`, whose last six characters are
  // XXXXXX and become the file's name; it is covered from the moment it
  // exists. Closed, with `error` set, when it cannot be created.
  platform::NativeFile create(std::string& path, platform::SystemError& error);
  // Stops covering the file, once it is renamed into place or removed.
  void release();

 private:
  int slot_ = -1;
};

}  // namespace quire
