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

// While it lives, the first interrupt is only recorded, for the decoding to
// save its work at its next check and end the run itself; a second one, or
// one after stop(), ends the process at once as above. The action is in
// place meanwhile, covered files or not.
class DeferredInterrupts {
 public:
  DeferredInterrupts();
  ~DeferredInterrupts();
  DeferredInterrupts(const DeferredInterrupts&) = delete;
  DeferredInterrupts& operator=(const DeferredInterrupts&) = delete;

  // 128 plus the signal's number of the interrupt recorded, 0 for none.
  int recorded() const;
  // From now on an interrupt ends the process at once.
  void stop();
};

// Where a run notes each temporary file just before it creates it, so that
// the next run can remove what a kill left behind.
class TemporaryRecord {
 public:
  virtual void note(const std::string& path) = 0;
  // The file is renamed into place or removed.
  virtual void forget(const std::string& path) = 0;
  // Whether the record is still where the next run looks for it: a run
  // writes and removes no checkpoint while it is not.
  virtual bool still_named() { return true; }

 protected:
  ~TemporaryRecord() = default;
};

// While it lives the action is in place, covered files or not, so that every
// interrupt ends the run with its status and says what set_interrupt_message
// last set, `message` to begin with.
class RunInterrupts {
 public:
  explicit RunInterrupts(const std::string& message);
  ~RunInterrupts();
  RunInterrupts(const RunInterrupts&) = delete;
  RunInterrupts& operator=(const RunInterrupts&) = delete;
};
// What an interrupt that ends the process writes to standard error (cut to
// about 4 KB); empty: nothing.
void set_interrupt_message(const std::string& text);

class CoveredTemporaryFile {
 public:
  CoveredTemporaryFile() = default;
  ~CoveredTemporaryFile() { release(); }
  CoveredTemporaryFile(const CoveredTemporaryFile&) = delete;
  CoveredTemporaryFile& operator=(const CoveredTemporaryFile&) = delete;

  // Creates a file as mkstemp does from `path`, whose last six characters are
  // XXXXXX and become the file's name; it is covered from the moment it
  // exists, and noted in `record` (when not null) before. Closed, with
  // `error` set, when it cannot be created.
  platform::NativeFile create(std::string& path, platform::SystemError& error, TemporaryRecord* record = nullptr);
  // Covers a file of the run's that exists already.
  void cover(const std::string& path);
  // Stops covering the file, once it is renamed into place or removed.
  void release();
  // Tests: stops covering the file and leaves it noted, as a kill does.
  void leave();

 private:
  // Call with the interrupts held.
  void take_slot(const std::string& path);

  int slot_ = -1;
  TemporaryRecord* record_ = nullptr;
  std::string path_;
};

}  // namespace quire
