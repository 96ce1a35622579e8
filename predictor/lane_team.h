#pragma once
// Threads for a model run in lanes, and the one-way signals between them.
// Lane 0 is the calling thread; lanes 1.. are workers that wait for each
// bit's signal, run their share of the bit and signal back. A waiter spins
// briefly, then yields, then sleeps in the kernel, so that a lane whose core
// is taken by another process costs microseconds, not a time slice per bit.
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "format/status.h"

namespace quire {

// How often a lane found what it waited for not there yet, and how far it
// had to back off.
struct WaitCounts {
  uint64_t waits = 0;   // the value was not there at the first look
  uint64_t yields = 0;  // not there after the spin
  uint64_t sleeps = 0;  // not there after the yields either
  uint64_t ticks = 0;   // time stamp counter ticks spent waiting
};

// A sequence number that one thread publishes and others wait for. The
// payload that goes with it is written before publish and read after wait.
class Signal {
 public:
  void publish(uint32_t value);
  // Returns once the published value has reached value (in wrapping order).
  void wait_for(uint32_t value, WaitCounts& counts) const {
    if (reached(value)) return;
    wait_slowly(value, counts);
  }
  uint32_t value() const { return value_.load(std::memory_order_acquire); }

 private:
  bool reached(uint32_t value) const {
    return static_cast<int32_t>(value_.load(std::memory_order_acquire) - value) >= 0;
  }
  void wait_slowly(uint32_t value, WaitCounts& counts) const;
  void back_off(uint32_t value, WaitCounts& counts) const;

  std::atomic<uint32_t> value_{0};
  mutable std::atomic<uint32_t> sleepers_{0};
};

// The worker threads. Each runs work(lane, seq) once per bit seq published
// on start (which the owner keeps beside what the workers read of the bit);
// the destructor stops and joins them.
class LaneTeam {
 public:
  using Work = std::function<void(int lane, uint32_t seq)>;
  LaneTeam(int lanes, Signal& start, Work work);
  ~LaneTeam();
  LaneTeam(const LaneTeam&) = delete;
  LaneTeam& operator=(const LaneTeam&) = delete;

  int lanes() const { return lanes_; }
  // Starts bit seq on every worker: what they read must be written before.
  void start_bit(uint32_t seq) { bit_.publish(seq); }
  // What each lane counted of its waits.
  WaitCounts& waits(int lane) { return waits_[static_cast<size_t>(lane)].counts; }
  WaitCounts total_waits() const;
  const WaitCounts& lane_waits(int lane) const { return waits_[static_cast<size_t>(lane)].counts; }

 private:
  void run(int lane);
  void stop();

  struct alignas(64) PaddedCounts {
    WaitCounts counts;
  };
  int lanes_;
  Work work_;
  Signal& bit_;
  std::atomic<bool> stopping_{false};
  std::vector<PaddedCounts> waits_;
  std::vector<std::thread> threads_;
};

// The lanes this process should use by default: the CPUs it may run on,
// capped where more lanes stop paying; 1 on a one-CPU machine.
int default_lane_count();
// The value of a --threads option: 1 to the most lanes a plan has.
Status parse_lane_count(const char* text, int& lanes);

}  // namespace quire
