#include "driver/run_lock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "driver/output_file.h"
#include "driver/sibling_path.h"
#include "platform/file_identity.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace quire {

namespace {

constexpr size_t kLongestRecord = 64 * 1024;
// A holder that removes the lock file as it ends may do so while another run
// opens it; the other then locks a file no longer named so and tries again.
constexpr int kLockAttempts = 20;
// A killed holder's lock goes only once the system has torn the process
// down, which for a large one takes a while.
constexpr auto kEndingPatience = std::chrono::seconds(2);
constexpr auto kEndingPoll = std::chrono::milliseconds(20);

// Every byte survives, a newline in a name too: '%', control characters and
// DEL are written as %XX.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '%' || b < 0x20 || b == 0x7f) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const int high = text[i] == '%' && i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
    const int low = high >= 0 ? hex_digit(text[i + 2]) : -1;
    if (low < 0) {
      out += text[i];
      continue;
    }
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// The record's lines: "pid 1234", "doing TEXT" and "temporary NAME", each
// value escaped.
std::vector<std::string> values_in(const std::string& record, const std::string& key) {
  std::vector<std::string> values;
  std::istringstream lines(record);
  const std::string tag = key + " ";
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a record edited where lines end so
    if (line.rfind(tag, 0) == 0) values.push_back(unescaped(line.substr(tag.size())));
  }
  return values;
}

std::string pid_in(const std::string& record) {
  const std::vector<std::string> pids = values_in(record, "pid");
  const bool digits = !pids.empty() && !pids[0].empty() && pids[0].size() < 10 &&
                      pids[0].find_first_not_of("0123456789") == std::string::npos;
  return digits ? pids[0] : "?";
}

// What the holder said it does, shown without control characters.
std::string doing_in(const std::string& record) {
  const std::vector<std::string> doing = values_in(record, "doing");
  if (doing.empty()) return {};
  std::string shown = doing[0];
  std::replace_if(shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
  return shown;
}

// A name alone: a path in the record is no file of this folder.
bool plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(platform::kPathSeparators) == std::string::npos;
}

std::string doubt_text(platform::LockDoubt doubt) {
  switch (doubt) {
    case platform::LockDoubt::kOtherOwner: return "belongs to another user";
    case platform::LockDoubt::kWritableByOthers: return "may be written by others than its owner";
    case platform::LockDoubt::kSeveralLinks: return "is a hard link to another file";
    case platform::LockDoubt::kNone: break;
  }
  return "is not to be trusted";
}

}  // namespace

std::string lock_path(const std::string& archive_path, const std::string& output_path) {
  return run_file_path(archive_path, output_path, ".quire-lock");
}

RunLock::~RunLock() {
  if (!held()) return;
  cover_.release();
  // A name taken away and made again by another run is that run's.
  if (file_.is_named_by(path_)) platform::remove_file(path_);
  file_.unlock();
}

RunLock::Outcome RunLock::take(const std::string& path, const std::string& doing, Status& status) {
  path_ = path;
  doing_ = doing;
  const auto patience_ends = std::chrono::steady_clock::now() + kEndingPatience;
  for (int attempt = 0; attempt < kLockAttempts;) {
    platform::SystemError error;
    platform::LockDoubt doubt = platform::LockDoubt::kNone;
    switch (file_.lock(path, error, doubt)) {
      case platform::LockOutcome::kLocked:
        break;
      case platform::LockOutcome::kHeldByOther: {
        const std::string record = platform::read_small_file(path, kLongestRecord);
        const std::string pid = pid_in(record);
        if (pid != "?" && platform::process_state(std::stoi(pid)) != platform::ProcessState::kRunning &&
            std::chrono::steady_clock::now() < patience_ends) {
          std::this_thread::sleep_for(kEndingPoll);
          continue;
        }
        const std::string holder_does = doing_in(record);
        status = Status::io_error("another quire (pid " + pid + ") " +
                                  (holder_does.empty() ? "holds the lock file '" + path + "'" : "is " + holder_does) +
                                  "; wait for it or stop it");
        return Outcome::kHeld;
      }
      case platform::LockOutcome::kNotTrusted: {
        const std::string owner = platform::owner_of(path);
        status = Status::io_error("the lock file '" + path + "' " + doubt_text(doubt) +
                                  " (owner: " + (owner.empty() ? "unknown" : owner) + ")" +
                                  "; quire neither obeys nor replaces it: once no run uses it, remove it (or have "
                                  "its owner remove it) and run again");
        return Outcome::kNotTrusted;
      }
      case platform::LockOutcome::kNotAFile:
        status = Status::io_error("the lock file '" + path + "' is not a regular file");
        return Outcome::kFailed;
      case platform::LockOutcome::kFailed:
        status = Status::io_error("cannot create a temporary file in '" + directory_of(path) + "': " + error.message());
        return Outcome::kFailed;
    }
    ++attempt;
    if (!file_.is_named_by(path)) {
      file_.unlock();
      continue;
    }
    cover_.cover(path);
    previous_ = file_.read(kLongestRecord);
    write_record();
    return Outcome::kLocked;
  }
  status = Status::io_error("cannot lock '" + path + "': it keeps being replaced");
  return Outcome::kFailed;
}

void RunLock::remove_recorded(const std::vector<std::string>& patterns) {
  for (const std::string& name : values_in(previous_, "temporary")) {
    if (!plain_name(name)) continue;
    for (const std::string& pattern : patterns) {
      if (fits_pattern(base_name_of(pattern), name)) {
        platform::remove_plain_file(joined(directory_of(pattern), name));
        break;
      }
    }
  }
  previous_.clear();
}

void RunLock::note(const std::string& path) {
  temporaries_.push_back(path);
  write_record();
}

void RunLock::forget(const std::string& path) {
  const auto at = std::find(temporaries_.begin(), temporaries_.end(), path);
  if (at == temporaries_.end()) return;
  temporaries_.erase(at);
  write_record();
}

bool RunLock::still_named() {
  if (!held() || file_.is_named_by(path_)) return held();
  if (!said_lost_) {
    std::fprintf(stderr,
                 "quire: warning: the lock file '%s' was taken away; no checkpoints while another file has its name\n",
                 path_.c_str());
    said_lost_ = true;
  }
  // Nothing removes the name on an interrupt while it is another file.
  cover_.release();
  platform::LockedFile again;
  platform::SystemError error;
  platform::LockDoubt doubt = platform::LockDoubt::kNone;
  if (again.lock(path_, error, doubt) != platform::LockOutcome::kLocked || !again.is_named_by(path_)) return false;
  file_ = std::move(again);
  cover_.cover(path_);
  write_record();
  return true;
}

void RunLock::abandon() {
  cover_.release();
  file_.unlock();
}

void RunLock::write_record() {
  if (!held()) return;
  std::string record = "pid " + std::to_string(platform::process_id()) + "\n";
  if (!doing_.empty()) record += "doing " + escaped(doing_) + "\n";
  for (const std::string& path : temporaries_) record += "temporary " + escaped(base_name_of(path)) + "\n";
  // A record that cannot be written leaves only what a kill would leave.
  file_.rewrite(record);
}

}  // namespace quire
