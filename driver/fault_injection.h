#pragma once
// The one seam through which tests, and timings by hand, change how a run
// goes, to reach what a run meets only by chance: lanes on a machine busier
// than the test's; stops, crashes and kills at known points; a small model.
// A user's run never sets it (kNoFaults). Tests fill the struct in the
// process; a whole program reads the lane switches from the environment
// variable QUIRE_FAULT_INJECTION, a comma-separated list:
//   uncapped-threads          --threads above the usable CPUs is not capped
//   lanes-held                lanes stay whatever they cost
//   lanes-give-up-after=N     lanes give way to one after N bytes in lanes
//   lanes-alternate=N         lanes and one lane by turns, N bytes each
// None of it is among the options a user gives.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "format/status.h"
#include "predictor/lane_watch.h"

namespace quire {

struct FaultInjection {
  bool uncapped_threads = false;
  LaneWatchSettings lane_watch;
  // A checkpoint at every this many checks rather than by time (0: by time).
  uint32_t checkpoint_every_checks = 0;
  // A SIGINT sent at this check (as if, where a process cannot send itself one).
  uint32_t interrupt_at_check = 0;
  // The write after the run's first checkpoint stopping after this many bytes
  // as by a crash, and the run ending with it (status kExitKilled, its
  // temporary files left as a kill leaves them).
  uint64_t crash_writing_after = 0;
  // The run ended as by SIGKILL in the text stages.
  bool killed_after_decode = false;
  // The checkpoint writes from the first to the last of these, counted from
  // 1, finding no room, as on a full disk (0: none).
  uint32_t no_room_first = 0, no_room_last = 0;
  // The soft CPU limit passed at this check: SIGXCPU then, and twice again
  // while the save it starts runs, as the system sends it every CPU second.
  uint32_t cpu_limit_at_check = 0;
  // A SIGINT while the save that an interrupt starts runs.
  bool interrupted_while_saving = false;
  // The run's model with every map cut to this size (see ModelSizes; the
  // archive coded so), 0 for the real model.
  size_t map_size_cap = 0;
};

inline constexpr FaultInjection kNoFaults{};

// The exit status of a run ended as by SIGKILL (tests).
inline constexpr int kExitKilled = 128 + 9;

inline constexpr const char* kFaultInjectionVariable = "QUIRE_FAULT_INJECTION";

// Fails with kUsage, naming the switch, on one it does not know.
Status parse_fault_injection(std::string_view text, FaultInjection& faults);
// From the environment; none set when the variable is not.
Status fault_injection_from_environment(FaultInjection& faults);

}  // namespace quire
