#pragma once
// The one seam through which tests change how a run goes: stops, crashes
// and kills at known points, and a small model. A user's run never sets it
// (kNoFaults); the options a user gives are CheckpointOptions alone.
#include <cstddef>
#include <cstdint>

namespace quire {

struct RunFaults {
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
  // The run's model with every map cut to this size (see ModelSizes; the
  // archive coded so), 0 for the real model.
  size_t map_size_cap = 0;
};

inline constexpr RunFaults kNoFaults{};

// The exit status of a run ended as by SIGKILL (tests).
inline constexpr int kExitKilled = 128 + 9;

}  // namespace quire
