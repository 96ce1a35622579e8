#include "driver/run_lock.h"

#include <algorithm>
#include <sstream>

#include "driver/output_file.h"
#include "driver/sibling_path.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace quire {

namespace {

constexpr size_t kLongestRecord = 64 * 1024;
// A holder that removes the lock file as it ends may do so while another run
// opens it; the other then locks a file no longer named so and tries again.
constexpr int kLockAttempts = 20;

// "pid 1234" and "temporary PATH" lines.
std::string pid_in(const std::string& record) {
  std::istringstream lines(record);
  std::string word, pid;
  lines >> word >> pid;
  return word == "pid" && !pid.empty() && pid.find_first_not_of("0123456789") == std::string::npos ? pid : "?";
}

std::vector<std::string> temporaries_in(const std::string& record) {
  std::vector<std::string> paths;
  std::istringstream lines(record);
  const std::string tag = "temporary ";
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a record edited where lines end so
    if (line.rfind(tag, 0) == 0) paths.push_back(line.substr(tag.size()));
  }
  return paths;
}

bool alphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// `path` is `pattern` with its six X made letters or digits.
bool fits(const std::string& pattern, const std::string& path) {
  const size_t fixed = pattern.size() - std::min<size_t>(6, pattern.size());
  return path.size() == pattern.size() && path.compare(0, fixed, pattern, 0, fixed) == 0 &&
         std::all_of(path.begin() + static_cast<std::ptrdiff_t>(fixed), path.end(), alphanumeric);
}

}  // namespace

std::string lock_path(const std::string& archive_path, const std::string& output_path) {
  return run_file_path(archive_path, output_path, ".quire-lock");
}

RunLock::~RunLock() {
  if (!held()) return;
  cover_.release();
  platform::remove_file(path_);
  file_.unlock();
}

RunLock::Outcome RunLock::take(const std::string& path, const std::string& doing, Status& status) {
  path_ = path;
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    platform::SystemError error;
    switch (file_.lock(path, error)) {
      case platform::LockOutcome::kLocked:
        break;
      case platform::LockOutcome::kHeldByOther:
        status = Status::io_error("another quire (pid " + pid_in(platform::read_small_file(path, 64)) + ") is " +
                                  doing + "; wait for it or stop it");
        return Outcome::kHeld;
      case platform::LockOutcome::kNotAFile:
        status = Status::io_error("the lock file '" + path + "' is not a regular file");
        return Outcome::kFailed;
      case platform::LockOutcome::kFailed:
        status = Status::io_error("cannot create a temporary file in '" + directory_of(path) + "': " + error.message());
        return Outcome::kFailed;
    }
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
  for (const std::string& path : temporaries_in(previous_)) {
    const bool ours = std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return fits(p, path); });
    if (ours) platform::remove_plain_file(path);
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

void RunLock::abandon() {
  cover_.release();
  file_.unlock();
}

void RunLock::write_record() {
  if (!held()) return;
  std::string record = "pid " + std::to_string(platform::process_id()) + "\n";
  for (const std::string& path : temporaries_) record += "temporary " + path + "\n";
  // A record that cannot be written leaves only what a kill would leave.
  file_.rewrite(record);
}

}  // namespace quire
