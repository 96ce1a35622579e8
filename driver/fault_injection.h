#pragma once
// Switches that tests, and timings by hand, set to reach what a run meets
// only by chance (lanes on a machine busier than the test's). Tests fill the
// struct in the process; a whole program reads it from the environment
// variable QUIRE_FAULT_INJECTION, a comma-separated list of switches:
//   uncapped-threads          --threads above the usable CPUs is not capped
//   lanes-held                lanes stay whatever they cost
//   lanes-give-up-after=N     lanes give way to one after N bytes in lanes
//   lanes-alternate=N         lanes and one lane by turns, N bytes each
// None of it is among the options a user gives.
#include <string_view>

#include "format/status.h"
#include "predictor/lane_watch.h"

namespace quire {

struct FaultInjection {
  bool uncapped_threads = false;
  LaneWatchSettings lane_watch;
};

inline constexpr const char* kFaultInjectionVariable = "QUIRE_FAULT_INJECTION";

// Fails with kUsage, naming the switch, on one it does not know.
Status parse_fault_injection(std::string_view text, FaultInjection& faults);
// From the environment; none set when the variable is not.
Status fault_injection_from_environment(FaultInjection& faults);

}  // namespace quire
