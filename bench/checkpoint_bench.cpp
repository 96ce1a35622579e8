// A checkpoint of the full-size model as it stands late in a restore, every
// page of its maps in use (filled with a pattern, which the write and the
// read treat as any other bytes): the time to write it (what the decode
// waits for), to flush and rename it into place (done later, at a check of
// its own), and to read and check it into a fresh model. The file goes to
// QUIRE_BENCH_DIR (default: the working directory).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "driver/checkpoint.h"
#include "predictor/bit_predictor.h"

namespace quire {
namespace {

// Fills every block a fresh model holds as zeros.
class FillVisitor : public StateVisitor {
 public:
  void bytes(void*, size_t) override {}
  void zeroed_bytes(void* data, size_t size) override { std::memset(data, 0x5A, size); }
};

std::string bench_path() {
  const char* dir = std::getenv("QUIRE_BENCH_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/checkpoint-bench.tmp";
}

void BM_CheckpointWriteCommitRead(benchmark::State& state) {
  auto model = std::make_unique<BitPredictor>();
  FillVisitor fill;
  model->visit_state(fill);
  CheckpointKey key;
  key.layout = fixed_layout();
  key.archive = {1 << 20, 1};
  key.geometry = model_geometry(*model);
  CheckpointContents contents;
  contents.point = {1, 1000, {}, 100, 0};
  CheckpointWriter writer;
  double write = 0, commit = 0, read = 0;
  for (auto _ : state) {
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    if (!writer.write(bench_path(), key, contents, *model, false).ok()) state.SkipWithError("cannot write");
    const auto t1 = Clock::now();
    if (!writer.commit().ok()) state.SkipWithError("cannot commit");
    const auto t2 = Clock::now();
    auto fresh = std::make_unique<BitPredictor>();
    CheckpointContents back;
    std::string detail;
    const auto t3 = Clock::now();
    // The decode point does not match the pattern's history_pos: refused at the very end, all read.
    read_checkpoint(bench_path(), key, *fresh, back, detail);
    const auto t4 = Clock::now();
    write += std::chrono::duration<double>(t1 - t0).count();
    commit += std::chrono::duration<double>(t2 - t1).count();
    read += std::chrono::duration<double>(t4 - t3).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["write_s"] = write / n;
  state.counters["commit_s"] = commit / n;
  state.counters["read_s"] = read / n;
  state.counters["MB"] = static_cast<double>(writer.last_size()) / 1e6;
  std::remove(bench_path().c_str());
}
BENCHMARK(BM_CheckpointWriteCommitRead)->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace quire
