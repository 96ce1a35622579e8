/*
 * Turns a comma-separated list of switches, given as text or read from the environment, into a
 * FaultInjection. The list is cut into names, and apply_switch sets a field for each or answers
 * with a usage error. The first error ends the parse, and what earlier switches set stays in the
 * caller's struct.
 */
#include "driver/fault_injection.h"

#include <string>

#include "format/plain_number.h"
#include "platform/environment.h"

namespace quire {

namespace {

// The count of a switch NAME=N, N from 1 on.
bool take_count(std::string_view name, std::string_view prefix, uint64_t& n, Status& status) {
  // False only says that the prefix differs, so the caller tries its next one. A matching prefix
  // with a bad count, as in "lanes-alternate=0", still returns true and reports through status.
  if (!name.starts_with(prefix)) return false;
  const std::string_view count = name.substr(prefix.size());
  if (!parse_plain_number(count, 1, ~uint64_t{0}, n))
    status = Status::usage(std::string(kFaultInjectionVariable) + ": " + std::string(prefix) +
                           " takes a count of bytes from 1, not '" + std::string(count) + "'");
  return true;
}

Status apply_switch(std::string_view name, FaultInjection& faults) {
  Status status;
  uint64_t n = 0;
  if (name == "uncapped-threads") {
    faults.uncapped_threads = true;
  } else if (name == "lanes-held") {
    faults.lane_watch = {LaneWatchSettings::Mode::kHold, 0};
  } else if (take_count(name, "lanes-give-up-after=", n, status)) {
    faults.lane_watch = {LaneWatchSettings::Mode::kGiveUp, n};
  } else if (take_count(name, "lanes-alternate=", n, status)) {
    faults.lane_watch = {LaneWatchSettings::Mode::kAlternate, n};
  } else {
    status = Status::usage(std::string(kFaultInjectionVariable) + ": unknown switch '" + std::string(name) + "'");
  }
  return status;
}

}  // namespace

Status parse_fault_injection(std::string_view text, FaultInjection& faults) {
  faults = FaultInjection{};
  while (!text.empty()) {
    const size_t comma = text.find(',');
    // Without a comma the count is npos, which takes the whole rest. Empty names are skipped, so
    // "lanes-held,,uncapped-threads" sets both switches.
    const std::string_view name = text.substr(0, comma);
    if (!name.empty())
      if (Status s = apply_switch(name, faults); !s.ok()) return s;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return {};
}

Status fault_injection_from_environment(FaultInjection& faults) {
  const std::optional<std::string> value = platform::environment_value(kFaultInjectionVariable);
  if (!value) {
    faults = FaultInjection{};
    return {};
  }
  return parse_fault_injection(*value, faults);
}

}  // namespace quire
