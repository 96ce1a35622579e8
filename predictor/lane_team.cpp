#include "predictor/lane_team.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "format/plain_number.h"
#include "platform/address_wait.h"
#include "platform/cpu_count.h"
#include "predictor/lane_plan.h"

namespace quire {

namespace {

// Some tens of microseconds of spinning (a bit's work on one lane takes a
// few), then yields for about as long again, then the kernel: a sleeping
// lane is slow to wake, on a virtual machine most of all.
constexpr uint64_t kSpinTicks = 60000;
constexpr uint64_t kYieldTicks = 250000;
// Where more lanes stop paying. Measured on the machines this was built on
// (shared 15-CPU virtual machines): two lanes took 1.06 to 1.14 times as long
// as one, three and four longer still, so the default is one lane and more
// are for --threads.
constexpr int kMostPayingLanes = 1;

uint64_t ticks_now() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

void Signal::publish(uint32_t value) {
  value_.store(value, std::memory_order_release);
  if (sleepers_.load(std::memory_order_relaxed) != 0) platform::wake_all_sleepers(value_);
}

void Signal::wait_slowly(uint32_t value, WaitCounts& counts) const {
  ++counts.waits;
  const uint64_t start = ticks_now();
  back_off(value, counts);
  counts.ticks += ticks_now() - start;
}

void Signal::back_off(uint32_t value, WaitCounts& counts) const {
  const uint64_t start = ticks_now();
  do {
    for (int i = 0; i < 64; ++i) {
      pause_briefly();
      if (reached(value)) return;
    }
  } while (ticks_now() - start < kSpinTicks);
  ++counts.yields;
  do {
    std::this_thread::yield();
    if (reached(value)) return;
  } while (ticks_now() - start < kSpinTicks + kYieldTicks);
  ++counts.sleeps;
  for (;;) {
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    const uint32_t seen = value_.load(std::memory_order_seq_cst);
    // publish does not fence (a fence per signal would stall every lane), so a
    // wake-up can rarely be missed: the sleep is bounded, then we look again.
    if (static_cast<int32_t>(seen - value) < 0) platform::sleep_while_equal(value_, seen);
    sleepers_.fetch_sub(1, std::memory_order_seq_cst);
    if (reached(value)) return;
  }
}

LaneTeam::LaneTeam(int lanes, Signal& start, Work work)
    : lanes_(lanes), work_(std::move(work)), bit_(start), waits_(static_cast<size_t>(lanes)) {
  threads_.reserve(static_cast<size_t>(lanes));
  try {
    for (int lane = 1; lane < lanes; ++lane) threads_.emplace_back([this, lane] { run(lane); });
  } catch (...) {
    stop();  // the threads already started, before the failure goes up
    throw;
  }
}

LaneTeam::~LaneTeam() { stop(); }

void LaneTeam::stop() {
  stopping_.store(true, std::memory_order_relaxed);
  bit_.publish(bit_.value() + 1);
  for (std::thread& t : threads_) t.join();
  threads_.clear();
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
    t.ticks += p.counts.ticks;
  }
  return t;
}

int default_lane_count() {
  return std::clamp(platform::usable_cpu_count(), 1, std::min(kMostPayingLanes, kMaxLanes));
}

Status parse_lane_count(const char* text, int& lanes) {
  uint64_t n = 0;
  if (!parse_plain_number(text, 1, kMaxLanes, n))
    return Status::usage("--threads takes a count from 1 to " + std::to_string(kMaxLanes) + ", not '" + text + "'");
  lanes = static_cast<int>(n);
  return {};
}

}  // namespace quire
