#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "driver/output_file.h"
#include "format/plain_number.h"
#include "platform/file_identity.h"
#include "platform/stdio_file.h"
#include "predictor/lane_team.h"
#include "tools/lab/lab_commands.h"

namespace quire {

namespace {
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

Status file_error(const char* what, const std::string& path, const platform::SystemError& error) {
  return Status::io_error(std::string(what) + " '" + path + "': " + error.message());
}
}  // namespace

int report_failure(const Status& status) {
  std::fprintf(stderr, "quire-lab: %s\n", status.message().c_str());
  return 1;
}

Status take_threads_option(int& argc, char** argv, int& lanes) {
  lanes = default_lane_count();
  int kept = 0;
  Status status;
  for (int i = 0; i < argc; ++i) {
    const char* value = nullptr;
    if (std::strcmp(argv[i], "--threads") == 0) {
      if (i + 1 == argc) return Status::usage("--threads needs N");
      value = argv[++i];
    } else if (std::strncmp(argv[i], "--threads=", 10) == 0) {
      value = argv[i] + 10;
    } else {
      argv[kept++] = argv[i];
      continue;
    }
    if (status = parse_lane_count(value, lanes); !status.ok()) return status;
  }
  argc = kept;
  return status;
}

Status read_whole_file(const std::string& path, std::vector<uint8_t>& bytes) {
  platform::SystemError error;
  std::unique_ptr<std::FILE, FileCloser> f(platform::open_stdio_file(path, "rb", error));
  if (!f) return file_error("cannot open", path, error);
  bytes.clear();
  uint8_t block[1 << 16];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f.get())) > 0) bytes.insert(bytes.end(), block, block + n);
  if (std::ferror(f.get())) return file_error("cannot read", path, platform::SystemError::from_errno(errno));
  return {};
}

namespace {

std::filesystem::path fs_path(const std::string& utf8) { return std::u8string(utf8.begin(), utf8.end()); }

// Whether two outputs end up in one file; one that is not there yet is known
// by its folder and its name.
bool one_file(const std::string& a, const std::string& b) {
  if (is_same_file(a, b)) return true;
  if (platform::identity_of(a) || platform::identity_of(b)) return false;
  const std::filesystem::path pa = fs_path(a), pb = fs_path(b);
  const auto folder = [](const std::filesystem::path& p) {
    const std::u8string f = p.parent_path().u8string();
    return f.empty() ? std::string(".") : std::string(f.begin(), f.end());
  };
  return pa.filename() == pb.filename() && is_same_file(folder(pa), folder(pb));
}

}  // namespace

Status check_outputs(std::initializer_list<NamedPath> outputs, std::initializer_list<NamedPath> inputs) {
  for (const NamedPath* out = outputs.begin(); out != outputs.end(); ++out) {
    for (const NamedPath& in : inputs) {
      if (!is_same_file(in.path, out->path)) continue;
      return Status::usage("the " + std::string(out->role) + " '" + out->path + "' is the " + in.role + " '" +
                           in.path + "' itself; not overwriting it");
    }
    for (const NamedPath* other = outputs.begin(); other != out; ++other) {
      if (!one_file(other->path, out->path)) continue;
      return Status::usage("the " + std::string(other->role) + " '" + other->path + "' and the " + out->role +
                           " '" + out->path + "' are one file; give each its own");
    }
  }
  return {};
}

Status LabOutput::open(const std::string& path) {
  path_ = path;
  const Status status = file_.open(path);
  return status.ok() ? status : Status::io_error("cannot write '" + path_ + "': " + status.message());
}

Status LabOutput::commit(std::span<const uint8_t> bytes) {
  const Status status = file_.commit(bytes);
  return status.ok() ? status : Status::io_error("cannot write '" + path_ + "': " + status.message());
}

Status finish_standard_output() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return {};
  const int reason = errno != 0 ? errno : EIO;
  return Status::io_error("cannot write to standard output: " + platform::SystemError::from_errno(reason).message());
}

Status parse_length(const char* text, uint32_t& value) {
  uint64_t v = 0;
  if (!parse_plain_number(text, 0, 0xFFFFFFFFu, v)) return Status::usage(std::string("not a length: '") + text + "'");
  value = static_cast<uint32_t>(v);
  return {};
}

}  // namespace quire
