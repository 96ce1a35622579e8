#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "driver/output_file.h"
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

int report_failure(const Status& status, int exit_code) {
  std::fprintf(stderr, "quire-lab: %s\n", status.message().c_str());
  return exit_code;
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

Status write_whole_file(const std::string& path, const uint8_t* data, size_t size) {
  platform::SystemError error;
  std::unique_ptr<std::FILE, FileCloser> f(platform::open_stdio_file(path, "wb", error));
  if (f && (std::fwrite(data, 1, size, f.get()) != size || std::fclose(f.release()) != 0))
    error = platform::SystemError::from_errno(errno);
  if (error) return file_error("cannot write", path, error);
  return {};
}

Status writes_over_an_input(const std::string& output, std::initializer_list<const char*> inputs) {
  for (const char* input : inputs) {
    if (!is_same_file(input, output)) continue;
    return Status::usage("the output '" + output + "' is the input '" + input +
                         "' itself; not overwriting it");
  }
  return {};
}

Status parse_length(const char* text, uint32_t& value) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || v > 0xFFFFFFFFull) {
    return Status::usage(std::string("not a length: '") + text + "'");
  }
  value = static_cast<uint32_t>(v);
  return {};
}

}  // namespace quire
