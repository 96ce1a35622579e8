#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "driver/output_file.h"
#include "tools/lab/lab_commands.h"

namespace quire {

namespace {
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
}  // namespace

bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes) {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    std::fprintf(stderr, "quire-lab: cannot open '%s': %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  bytes.clear();
  uint8_t block[1 << 16];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f.get())) > 0) bytes.insert(bytes.end(), block, block + n);
  if (std::ferror(f.get())) {
    std::fprintf(stderr, "quire-lab: cannot read '%s': %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

bool write_whole_file(const std::string& path, const uint8_t* data, size_t size) {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
  if (!f || std::fwrite(data, 1, size, f.get()) != size || std::fclose(f.release()) != 0) {
    std::fprintf(stderr, "quire-lab: cannot write '%s': %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

bool writes_over_an_input(const std::string& output, std::initializer_list<const char*> inputs) {
  for (const char* input : inputs) {
    if (!is_same_file(input, output)) continue;
    std::fprintf(stderr, "quire-lab: the output '%s' is the input '%s' itself; not overwriting it\n",
                 output.c_str(), input);
    return true;
  }
  return false;
}

bool parse_length(const char* text, uint32_t& value) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || v > 0xFFFFFFFFull) {
    std::fprintf(stderr, "quire-lab: not a length: '%s'\n", text);
    return false;
  }
  value = static_cast<uint32_t>(v);
  return true;
}

}  // namespace quire
