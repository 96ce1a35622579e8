/*
 * Writes a result in one of two ways, told apart by whether temporary_ is empty: through a
 * temporary file renamed over the target, or straight into standard output or an existing
 * non-regular file. The calls run open, then reserve if wanted, then commit with the whole
 * document at once. A failed reserve or commit discards the temporary file, and so does
 * destruction without a commit.
 */
#include "driver/output_file.h"

#include <cerrno>

#include "driver/sibling_path.h"
#include "platform/file_identity.h"
#include "platform/file_system.h"
#include "platform/interrupts.h"

namespace quire {

namespace {

Status io_error(const platform::SystemError& error) { return Status::io_error(error.message()); }

constexpr const char* kUniqueTail = "XXXXXX";

std::string temporary_pattern(const std::string& target) {
  return base_name_of(sibling_path(target, std::string(".") + kUniqueTail));
}

}  // namespace

bool is_temporary_name_for(const std::string& target, const std::string& name) {
  return fits_pattern(temporary_pattern(target), name);
}

bool is_same_file(const std::string& a, const std::string& b) {
  const auto ia = platform::identity_of(a);
  // Two missing files are not one file: without the first test, two empty identities would compare
  // equal.
  return ia && ia == platform::identity_of(b);
}

std::optional<platform::FileIdentity> OutputFile::identity_of(const std::string& path) {
  return path == kStandardOutput ? platform::standard_output_identity() : platform::identity_of(path);
}

std::string OutputFile::temporary_pattern_of(const std::string& path) {
  if (path == kStandardOutput) return {};
  const std::string target = output_target(path);
  if (platform::path_info(target).kind == platform::PathKind::kOther) return {};
  return sibling_path(target, std::string(".") + kUniqueTail);
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
  // Closed before the removal, since Windows may refuse to delete an open file. The cover is
  // released only after it, so an interrupt in between still finds the file covered.
  file_.close();
  if (!temporary_.empty()) platform::remove_file(temporary_);
  covered_.release();
  temporary_.clear();
}

Status OutputFile::open(const std::string& path, TemporaryRecord* record) {
  discard();
  platform::SystemError error;
  if (path == kStandardOutput) {
    target_ = path;
    file_ = platform::open_standard_output(error);
    return error ? io_error(error) : Status();
  }
  // OUTPUT reached through a symlink is written where the link points, the link left.
  target_ = output_target(path);
  const platform::PathInfo existing = platform::path_info(target_);
  if (existing.kind == platform::PathKind::kOther) {
    file_ = platform::open_existing_for_writing(target_, error);
    return error ? io_error(error) : Status();
  }
  std::string name = sibling_path(target_, std::string(".") + kUniqueTail);
  file_ = covered_.create(name, error, record);
  if (error) {
    return Status::io_error("cannot create a temporary file in '" + directory_of(target_) +
                            "': " + error.message());
  }
  // Set only once the file exists, because a non-empty temporary_ is what makes discard remove a
  // file and commit rename one.
  temporary_ = name;
  // A replaced file keeps its permissions; a new one gets the usual ones.
  if (const platform::SystemError failed = file_.set_permissions(existing.permissions)) {
    discard();
    return io_error(failed);
  }
  return {};
}

Status OutputFile::reserve(uint64_t length) {
  if (temporary_.empty() || length == 0) return {};
  // A file-size limit below the document is a reason like no room, not an interrupt.
  const platform::FileSizeLimitAsError size_limit;
  const platform::SystemError error = file_.reserve(length);
  if (!error) return {};
  discard();
  return io_error(error);
}

Status OutputFile::commit(std::span<const uint8_t> bytes) {
  const bool replace = !temporary_.empty();
  const platform::FileSizeLimitAsError size_limit;
  platform::SystemError error;
  // A failed reserve leaves file_ closed, so a commit after it ends here with EBADF.
  if (!file_.is_open()) {
    error = platform::SystemError::from_errno(EBADF);
  } else if (!(error = file_.write_all(bytes)) && replace && !(error = file_.set_length(bytes.size()))) {
    // Reached only for a temporary file already written whole and set to its length; a pipe or
    // device stops after the write.
    error = file_.flush_to_disk();
  }
  // Closing can bring out a delayed write error, so it counts too and stops the rename below, but
  // it does not hide an earlier error.
  if (const platform::SystemError closed = file_.close(); closed && !error) error = closed;
  if (!error && replace) error = platform::replace_file(temporary_, target_);
  if (error) {
    discard();
    return io_error(error);
  }
  // The temporary name is gone after the rename, so it is forgotten here and the destructor has
  // nothing to remove.
  covered_.release();
  temporary_.clear();
  return {};
}

}  // namespace quire
