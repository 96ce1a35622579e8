/*
 * Keeps a fixed table of file paths that an interrupt's action removes before it writes the
 * current message to standard error. CoveredTemporaryFile fills and frees the slots, while
 * DeferredInterrupts and RunInterrupts keep the action in place without a file. They share one
 * count of users: the first installs the action and the last restores the earlier handling.
 */
#include "driver/interrupt_cleanup.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/file_system.h"
#include "platform/interrupts.h"

namespace quire {

namespace {

constexpr int kSlots = 8;
constexpr size_t kLongestPath = 4096;

struct Slot {
  std::atomic<bool> used{false};
  char path[kLongestPath];
};

// Process-wide by nature: an interrupt's action can reach nothing else.
Slot covered[kSlots];
int covered_count = 0;  // changed only with the interrupts held
char message[kLongestPath + 256] = {};  // changed only with the interrupts held

void remove_covered_files() {
  for (const Slot& slot : covered) {
    if (slot.used.load(std::memory_order_acquire)) platform::remove_file_in_interrupt(slot.path);
  }
  platform::write_error_in_interrupt(message);
}

// Call with the interrupts held: each user of the action counts once.
void take_action() {
  if (covered_count++ == 0) platform::install_interrupt_action(remove_covered_files);
}
void leave_action() {
  if (--covered_count == 0) platform::restore_interrupt_handling();
}

}  // namespace

DeferredInterrupts::DeferredInterrupts() {
  platform::with_interrupts_held([] {
    take_action();
    platform::defer_interrupts(true);
  });
}

DeferredInterrupts::~DeferredInterrupts() {
  platform::with_interrupts_held([] {
    platform::defer_interrupts(false);
    leave_action();
  });
  platform::release_deferred_interrupt();
}

int DeferredInterrupts::recorded() const { return platform::deferred_interrupt(); }

void DeferredInterrupts::stop() { platform::defer_interrupts(false); }

RunInterrupts::RunInterrupts(const std::string& text) {
  set_interrupt_message(text);
  platform::with_interrupts_held([] { take_action(); });
}

RunInterrupts::~RunInterrupts() {
  platform::with_interrupts_held([] {
    message[0] = '\0';
    leave_action();
  });
}

void set_interrupt_message(const std::string& text) {
  platform::with_interrupts_held([&] {
    const size_t n = std::min(text.size(), sizeof message - 1);
    std::memcpy(message, text.data(), n);
    message[n] = '\0';
  });
}

platform::NativeFile CoveredTemporaryFile::create(std::string& path, platform::SystemError& error,
                                                  TemporaryRecord* record) {
  release();
  platform::NativeFile file;
  std::string noted;
  const auto note = [&](const std::string& name) {
    if (record == nullptr) return;
    // Each name is noted before its file exists; when another has to be tried, the one before is
    // forgotten, so the record keeps one name for this file.
    if (!noted.empty()) record->forget(noted);  // taken by another file
    record->note(noted = name);
  };
  // Creating and covering share one held section, so that no interrupt is acted on between the
  // file's existence and its slot.
  platform::with_interrupts_held([&] {
    file = platform::create_new_file(path, error, note);
    if (!file.is_open()) {
      if (record != nullptr) record->forget(path);
      return;
    }
    take_slot(path);
  });
  if (file.is_open()) {
    record_ = record;
    path_ = path;
  }
  return file;
}

void CoveredTemporaryFile::cover(const std::string& path) {
  release();
  platform::with_interrupts_held([&] { take_slot(path); });
}

void CoveredTemporaryFile::take_slot(const std::string& path) {
  if (path.size() >= kLongestPath) return;  // a path too long stays uncovered
  // When all eight slots are used the loop ends with slot_ still -1: the file stays uncovered and
  // no action is taken for it.
  for (int i = 0; i < kSlots; ++i) {
    if (covered[i].used.load(std::memory_order_relaxed)) continue;
    std::memcpy(covered[i].path, path.c_str(), path.size() + 1);
    // Set only after the path is copied; the release store pairs with the acquire load in
    // remove_covered_files, which then reads a whole path.
    covered[i].used.store(true, std::memory_order_release);
    take_action();
    slot_ = i;
    break;
  }
}

void CoveredTemporaryFile::release() {
  // Must come before leave(), which clears both record_ and path_.
  if (record_ != nullptr) record_->forget(path_);
  leave();
}

void CoveredTemporaryFile::leave() {
  record_ = nullptr;
  path_.clear();
  // A file without a slot took no action, so going on would lower covered_count once too often;
  // this also lets release() run twice.
  if (slot_ < 0) return;
  platform::with_interrupts_held([&] {
    covered[slot_].used.store(false, std::memory_order_release);
    slot_ = -1;
    leave_action();
  });
}

}  // namespace quire
