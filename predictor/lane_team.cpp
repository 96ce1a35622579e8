#include "predictor/lane_team.h"

#include <algorithm>

#if defined(__linux__)
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "predictor/lane_plan.h"

namespace quire {

namespace {

// About a microsecond of spinning, then a few yields, then the kernel.
constexpr int kSpins = 2000;
constexpr int kYields = 20;
// Beyond this many lanes the one indivisible group of text maps dominates.
constexpr int kMostPayingLanes = 4;

void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

void sleep_while(const std::atomic<uint32_t>& word, uint32_t seen) {
#if defined(__linux__)
  syscall(SYS_futex, reinterpret_cast<const uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
#else
  if (word.load(std::memory_order_acquire) == seen) std::this_thread::yield();
#endif
}

void wake_all(std::atomic<uint32_t>& word) {
#if defined(__linux__)
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
#else
  (void)word;
#endif
}

}  // namespace

void Signal::publish(uint32_t value) {
  // Sequentially consistent on both sides: either the sleeper sees the new
  // value before it sleeps, or this sees the sleeper and wakes it.
  value_.store(value, std::memory_order_seq_cst);
  if (sleepers_.load(std::memory_order_seq_cst) != 0) wake_all(value_);
}

void Signal::wait_slowly(uint32_t value, WaitCounts& counts) const {
  ++counts.waits;
  for (int i = 0; i < kSpins; ++i) {
    pause_briefly();
    if (reached(value)) return;
  }
  ++counts.yields;
  for (int i = 0; i < kYields; ++i) {
    std::this_thread::yield();
    if (reached(value)) return;
  }
  ++counts.sleeps;
  for (;;) {
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    const uint32_t seen = value_.load(std::memory_order_seq_cst);
    if (static_cast<int32_t>(seen - value) < 0) sleep_while(value_, seen);
    sleepers_.fetch_sub(1, std::memory_order_seq_cst);
    if (reached(value)) return;
  }
}

LaneTeam::LaneTeam(int lanes, Work work)
    : lanes_(lanes), work_(std::move(work)), waits_(static_cast<size_t>(lanes)) {
  threads_.reserve(static_cast<size_t>(lanes));
  for (int lane = 1; lane < lanes; ++lane) threads_.emplace_back([this, lane] { run(lane); });
}

LaneTeam::~LaneTeam() {
  stopping_.store(true, std::memory_order_relaxed);
  bit_.publish(bit_.value() + 1);
  for (std::thread& t : threads_) t.join();
}

void LaneTeam::run(int lane) {
  WaitCounts& counts = waits(lane);
  // The signal starts at 0: the first bit is 1, whenever this thread starts.
  for (uint32_t seq = 1;; ++seq) {
    bit_.wait_for(seq, counts);
    if (stopping_.load(std::memory_order_relaxed)) return;
    work_(lane, seq);
  }
}

WaitCounts LaneTeam::total_waits() const {
  WaitCounts t;
  for (const PaddedCounts& p : waits_) {
    t.waits += p.counts.waits;
    t.yields += p.counts.yields;
    t.sleeps += p.counts.sleeps;
  }
  return t;
}

int default_lane_count() {
  int cpus = 1;
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
#else
  cpus = static_cast<int>(std::thread::hardware_concurrency());
#endif
  return std::clamp(cpus, 1, std::min(kMostPayingLanes, kMaxLanes));
}

}  // namespace quire
