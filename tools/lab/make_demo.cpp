// make-demo: writes the synthetic demo case (document, both streams, archive).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "driver/progress.h"
#include "driver/stream_codec.h"
#include "platform/peak_memory.h"
#include "predictor/bit_predictor.h"
#include "tools/demo/demo_case.h"
#include "tools/lab/lab_commands.h"

namespace quire {

namespace {

// Printed after the usage line.
constexpr const char* kNotes =
    "  writes DIR/document, DIR/first.bin, DIR/second.bin, DIR/archive and DIR/report.txt;\n"
    "  --size makes a smaller document in a scaled layout (its archive is not for `quire`)\n";

class EncodeProgress : public StreamHooks {
 public:
  explicit EncodeProgress(uint64_t total) { progress_.begin("encoding", total, "B"); }
  void on_byte(int, int) { progress_.advance(++done_); }

 private:
  Progress progress_;
  uint64_t done_ = 0;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool parse_seed(const char* text, uint64_t& seed) {
  char* end = nullptr;
  errno = 0;
  seed = std::strtoull(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && text[0] != '-';
}

}  // namespace

int run_make_demo(int argc, char** argv) {
  uint64_t seed = 0;
  uint32_t size = 0;
  bool archive = true;
  Status status = argc >= 2 && parse_seed(argv[0], seed) ? Status() : Status::usage("");
  for (int i = 2; status.ok() && i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-archive") == 0) archive = false;
    else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) status = parse_length(argv[++i], size);
    else status = Status::usage("");
  }
  if (!status.ok()) {
    usage_error("make-demo", status);
    std::fputs(kNotes, stderr);
    return 2;
  }
  const std::string dir = argv[1];  // UTF-8, as every path the platform layer takes
  const auto in_dir = [&dir](const char* name) { return dir + "/" + name; };
  const Layout layout = size > 0 ? demo_layout(size) : fixed_layout();

  std::string report;
  auto start = std::chrono::steady_clock::now();
  DemoCase demo;
  if (Status s = make_demo_case(layout, seed, demo); !s.ok()) {
    return report_failure({s.code(), "make-demo failed: " + s.message()});
  }
  report += "generation seconds: " + std::to_string(seconds_since(start)) + "\n";
  start = std::chrono::steady_clock::now();
  if (Status s = verify_demo_case(layout, demo); !s.ok()) {
    return report_failure({s.code(), "the demo case does not restore: " + s.message()});
  }
  report += "verification seconds: " + std::to_string(seconds_since(start)) + "\n";

  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(std::u8string(dir.begin(), dir.end())), error);
  if (error) return report_failure(Status::io_error("cannot create '" + dir + "': " + error.message()));
  status = write_whole_file(in_dir("document"), reinterpret_cast<const uint8_t*>(demo.document.data()),
                            demo.document.size());
  if (status.ok()) status = write_whole_file(in_dir("first.bin"), demo.first.data(), demo.first.size());
  if (status.ok()) status = write_whole_file(in_dir("second.bin"), demo.second.data(), demo.second.size());
  if (!status.ok()) return report_failure(status);
  std::string().swap(demo.document);  // the model needs the memory more
  if (archive) {
    start = std::chrono::steady_clock::now();
    auto model = std::make_unique<BitPredictor>();
    const std::vector<uint8_t> coded =
        encode_streams(*model, demo.first, demo.second, EncodeProgress(demo.first.size() + demo.second.size()));
    status = write_whole_file(in_dir("archive"), coded.data(), coded.size());
    if (!status.ok()) return report_failure(status);
    report += "encoding seconds: " + std::to_string(seconds_since(start)) + "\n";
    report += "archive bytes: " + std::to_string(coded.size()) + "\n";
  }
  report += demo.report.describe();
  report += "peak memory KiB: " + std::to_string(platform::peak_memory_kib()) + "\n";
  // Written last: its presence marks a complete case.
  status = write_whole_file(in_dir("report.txt"), reinterpret_cast<const uint8_t*>(report.data()), report.size());
  if (!status.ok()) return report_failure(status);
  std::fputs(report.c_str(), stdout);
  return 0;
}

}  // namespace quire
