// make-demo: writes the synthetic demo case (document, both streams, archive).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "driver/progress.h"
#include "driver/stream_codec.h"
#include "format/plain_number.h"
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

// Counts the bytes of both streams in one running total, so `total` has to be the sum of their
// sizes; the hook's own arguments are not used.
class EncodeProgress : public StreamHooks {
 public:
  explicit EncodeProgress(uint64_t total) { progress_.begin("encoding", total, "B"); }
  void on_byte(int, int) { progress_.advance(++done_); }

 private:
  Progress progress_;
  uint64_t done_ = 0;
};

// Uses the steady clock, so a change of the system time during a run cannot distort the figures.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct DemoArgs {
  uint64_t seed = 0;
  uint32_t size = 0;  // 0: the fixed layout
  bool archive = true;
  std::string dir;    // UTF-8, as every path the platform layer takes
};

// SEED and DIR must be the first two arguments; options follow in any order, and a later --size
// replaces an earlier one. Fewer than two arguments give an empty message, which leaves just the
// usage to print.
Status parse_demo_args(int argc, char** argv, DemoArgs& args) {
  if (argc < 2) return Status::usage("");
  if (!parse_plain_number(argv[0], 0, UINT64_MAX, args.seed))
    return Status::usage(std::string("the seed takes plain decimal digits from 0 to 18446744073709551615, not '") +
                         argv[0] + "'");
  args.dir = argv[1];
  for (int i = 2; i < argc; ++i) {
    uint64_t size = 0;
    if (std::strcmp(argv[i], "--no-archive") == 0) {
      args.archive = false;
    } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
      if (!parse_plain_number(argv[++i], kSmallestDemoDocument, fixed_layout().output_length, size))
        return Status::usage("--size takes a document length from " + std::to_string(kSmallestDemoDocument) + " to " +
                             std::to_string(fixed_layout().output_length) + ", not '" + argv[i] + "'");
      args.size = static_cast<uint32_t>(size);
    } else {
      return Status::usage(std::string("unknown argument '") + argv[i] + "'");
    }
  }
  return {};
}

// The case's files, each opened before the work and put in place once made;
// the report goes last, so that its presence marks a complete case.
enum DemoFile { kDocument, kFirst, kSecond, kArchive, kReport, kDemoFiles };
// Indexed by DemoFile, so the names must stay in the order of the enumerators.
constexpr const char* kDemoFileNames[kDemoFiles] = {"document", "first.bin", "second.bin", "archive", "report.txt"};

std::span<const uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Opens every output, generates the case, verifies it, and only then commits files one by one. The
// first failure ends the run; files committed before it stay in place.
Status make_demo_into(const DemoArgs& args, LabOutput (&out)[kDemoFiles]) {
  // Opening comes before generation, so a folder that cannot be written to fails before the long
  // work. With --no-archive that slot stays unopened, and the same flag skips its commit below.
  for (int f = 0; f < kDemoFiles; ++f) {
    if (f == kArchive && !args.archive) continue;
    if (Status s = out[f].open(args.dir + "/" + kDemoFileNames[f]); !s.ok()) return s;
  }
  const Layout layout = args.size > 0 ? demo_layout(args.size) : fixed_layout();
  std::string report;
  auto start = std::chrono::steady_clock::now();
  DemoCase demo;
  if (Status s = make_demo_case(layout, args.seed, demo); !s.ok()) return {s.code(), "make-demo failed: " + s.message()};
  report += "generation seconds: " + std::to_string(seconds_since(start)) + "\n";
  start = std::chrono::steady_clock::now();
  // Checked before the first commit, so a case that does not restore puts no file in place.
  if (Status s = verify_demo_case(layout, demo); !s.ok())
    return {s.code(), "the demo case does not restore: " + s.message()};
  report += "verification seconds: " + std::to_string(seconds_since(start)) + "\n";
  Status status = out[kDocument].commit(bytes_of(demo.document));
  if (status.ok()) status = out[kFirst].commit(demo.first);
  if (status.ok()) status = out[kSecond].commit(demo.second);
  if (!status.ok()) return status;
  // Swapping with an empty string releases the buffer, where clear() may keep its capacity. The
  // document must not be needed after this point.
  std::string().swap(demo.document);  // the model needs the memory more
  if (args.archive) {
    // This timing covers building the model, coding both streams and committing the archive.
    start = std::chrono::steady_clock::now();
    auto model = std::make_unique<BitPredictor>();
    const std::vector<uint8_t> coded =
        encode_streams(*model, demo.first, demo.second, EncodeProgress(demo.first.size() + demo.second.size()));
    if (status = out[kArchive].commit(coded); !status.ok()) return status;
    report += "encoding seconds: " + std::to_string(seconds_since(start)) + "\n";
    report += "archive bytes: " + std::to_string(coded.size()) + "\n";
  }
  report += demo.report.describe();
  report += "peak memory KiB: " + std::to_string(platform::peak_memory_kib()) + "\n";
  // The report is committed before it is printed, so a failing standard output makes the command
  // fail with the complete case already on disk.
  if (status = out[kReport].commit(bytes_of(report)); !status.ok()) return status;
  std::fputs(report.c_str(), stdout);
  return finish_standard_output();
}

}  // namespace

int run_make_demo(int argc, char** argv) {
  DemoArgs args;
  if (Status s = parse_demo_args(argc, argv, args); !s.ok()) {
    usage_error("make-demo", s);
    std::fputs(kNotes, stderr);
    return 2;
  }
  // Only DIR itself is made: a mistyped path above it is an error, not a new tree.
  const std::filesystem::path dir(std::u8string(args.dir.begin(), args.dir.end()));
  std::error_code error;
  // False without an error when DIR already exists, which keeps the cleanup below from removing a
  // folder this run did not make.
  const bool created = std::filesystem::create_directory(dir, error);
  if (error) return report_failure(Status::io_error("cannot create '" + args.dir + "': " + error.message()));
  Status status;
  {
    // The inner block destroys the outputs before the cleanup: a temporary file still in DIR would
    // keep the folder from being removed.
    LabOutput out[kDemoFiles];
    status = make_demo_into(args, out);
  }
  if (status.ok()) return 0;
  // Removing a folder that holds files fails, so committed files survive. That error is ignored,
  // and the original failure is the one reported.
  if (created) std::filesystem::remove(dir, error);  // only while it is still empty
  return report_failure(status);
}

}  // namespace quire
