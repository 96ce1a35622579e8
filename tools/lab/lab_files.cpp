/*
 * Shared plumbing for the subcommands: taking the thread option out of the arguments, reading
 * inputs whole, refusing outputs that collide with an input or with each other, and writing
 * outputs in two steps. Failures come back as a Status whose text already names the path or
 * argument, so a command only has to pass it on for printing. The collision checks compare file
 * identities first and fall back to folder and name only when neither file exists yet.
 */
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "driver/output_file.h"
#include "driver/lane_choice.h"
#include "format/plain_number.h"
#include "platform/cpu_count.h"
#include "platform/file_identity.h"
#include "platform/stdio_file.h"
#include "predictor/lane_team.h"
#include "tools/lab/lab_commands.h"

namespace quire {

namespace {
// Lets unique_ptr close the file on every return path of read_whole_file; unique_ptr skips the
// deleter for null, so fclose gets no null pointer after a failed open.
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

// Compacts argv in place: `kept` never passes `i`, so {"a", "--threads", "4", "b"} becomes {"a",
// "b"} with argc 2. A repeated option is parsed again into the same `asked`, and a bad value fails
// at once. On failure argc keeps its old value although entries may already have moved, so the
// caller should stop there.
Status take_threads_option(int& argc, char** argv, LabLanes& lanes) {
  if (Status s = fault_injection_from_environment(lanes.faults); !s.ok()) return s;
  int asked = 0;
  int kept = 0;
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
    if (Status s = parse_lane_count(value, asked); !s.ok()) return s;
  }
  argc = kept;
  std::string note;
  lanes.count = choose_lane_count(asked, platform::usable_cpu_count(), lanes.faults.uncapped_threads, note);
  if (!note.empty()) std::fprintf(stderr, "quire-lab: note: %s\n", note.c_str());
  return {};
}

Status read_whole_file(const std::string& path, std::vector<uint8_t>& bytes) {
  platform::SystemError error;
  std::unique_ptr<std::FILE, FileCloser> f(platform::open_stdio_file(path, "rb", error));
  if (!f) return file_error("cannot open", path, error);
  // Cleared only once the file is open: a failed open leaves the caller's bytes alone, while a
  // failed read leaves the part read so far.
  bytes.clear();
  uint8_t block[1 << 16];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f.get())) > 0) bytes.insert(bytes.end(), block, block + n);
  // fread returns 0 both at the end and on an error; only ferror tells a short read from a
  // complete one.
  if (std::ferror(f.get())) return file_error("cannot read", path, platform::SystemError::from_errno(errno));
  return {};
}

namespace {

// Going through u8string makes the path take the bytes as UTF-8 instead of the platform's narrow
// encoding.
std::filesystem::path fs_path(const std::string& utf8) { return std::u8string(utf8.begin(), utf8.end()); }

// Whether two outputs end up in one file ("-" is standard output's); one
// that is not there yet is known by its folder and its name. The null
// device takes any number of outputs.
bool one_file(const std::string& a, const std::string& b) {
  if (platform::is_null_device(a) || platform::is_null_device(b)) return false;
  if (a == OutputFile::kStandardOutput || b == OutputFile::kStandardOutput) {
    // Testing `ia` first keeps two unknown identities from comparing equal.
    const auto ia = OutputFile::identity_of(a);
    return a == b || (ia && ia == OutputFile::identity_of(b));
  }
  if (is_same_file(a, b)) return true;
  // If either file exists, the identity test above has already settled it. Only two missing files
  // are compared by name: "out/x" and "./out/x" share the name "x" and the folder, so they count
  // as one.
  if (platform::identity_of(a) || platform::identity_of(b)) return false;
  const std::filesystem::path pa = fs_path(a), pb = fs_path(b);
  const auto folder = [](const std::filesystem::path& p) {
    const std::u8string f = p.parent_path().u8string();
    // A bare file name has an empty parent, which stands for the current folder.
    return f.empty() ? std::string(".") : std::string(f.begin(), f.end());
  };
  return pa.filename() == pb.filename() && is_same_file(folder(pa), folder(pb));
}

bool output_is_input(const std::string& output, const std::string& input) {
  const auto in = platform::identity_of(input);
  return in && in == OutputFile::identity_of(output) && !platform::is_null_device(input);
}

}  // namespace

Status check_outputs(std::initializer_list<NamedPath> outputs, std::initializer_list<NamedPath> inputs) {
  return check_outputs(std::span(outputs.begin(), outputs.size()), std::span(inputs.begin(), inputs.size()));
}

Status check_outputs(std::span<const NamedPath> outputs, std::span<const NamedPath> inputs) {
  // Each output is held against every input, then against the outputs before it, so each pair of
  // outputs is compared once.
  for (const NamedPath* out = outputs.data(); out != outputs.data() + outputs.size(); ++out) {
    for (const NamedPath& in : inputs) {
      if (!output_is_input(out->path, in.path)) continue;
      return Status::usage("the " + std::string(out->role) + " '" + out->path + "' is the " + in.role + " '" +
                           in.path + "' itself; not overwriting it");
    }
    for (const NamedPath* other = outputs.data(); other != out; ++other) {
      if (!one_file(other->path, out->path)) continue;
      return Status::usage("the " + std::string(other->role) + " '" + other->path + "' and the " + out->role +
                           " '" + out->path + "' are one file; give each its own");
    }
  }
  return {};
}

bool goes_to_standard_output(const std::string& path) {
  if (path == OutputFile::kStandardOutput) return true;
  const auto out = platform::standard_output_identity();
  return out && out == platform::identity_of(path) && !platform::is_null_device(path);
}

Status LabOutput::open(const std::string& path) {
  // Kept because commit names the path in its own failure message.
  path_ = path;
  const Status status = file_.open(path);
  return status.ok() ? status : Status::io_error("cannot write '" + path_ + "': " + status.message());
}

Status LabOutput::commit(std::span<const uint8_t> bytes) {
  const Status status = file_.commit(bytes);
  return status.ok() ? status : Status::io_error("cannot write '" + path_ + "': " + status.message());
}

Status finish_standard_output() {
  // Cleared so that an old errno is not reported as the reason. If an earlier write failed but
  // this flush succeeds, errno stays 0 and EIO stands in.
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return {};
  const int reason = errno != 0 ? errno : EIO;
  return Status::io_error("cannot write to standard output: " + platform::SystemError::from_errno(reason).message());
}

Status wrong_arguments(int argc, char** argv, std::initializer_list<std::string_view> options) {
  for (int i = 0; i < argc; ++i) {
    const std::string_view a = argv[i];
    // Skips "-" and empty arguments. Options must match exactly, so with "--bits" listed,
    // "--bits=3" is still named as unknown.
    if (a.size() < 2 || a[0] != '-') continue;
    if (std::find(options.begin(), options.end(), a) == options.end())
      return Status::usage("unknown argument '" + std::string(a) + "'");
  }
  return Status::usage("");
}

Status parse_length(const char* text, uint32_t& value) {
  uint64_t v = 0;
  if (!parse_plain_number(text, 0, 0xFFFFFFFFu, v))
    return Status::usage(std::string("not a length: '") + text + "' (a length is plain decimal digits, 0 to 4294967295)");
  // The cast loses nothing, as the parser was given 0xFFFFFFFF as its upper limit; `value` is not
  // touched on failure.
  value = static_cast<uint32_t>(v);
  return {};
}

}  // namespace quire
