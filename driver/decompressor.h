#pragma once
// The whole run: decode both streams with the model, rebuild the dictionary,
// restore the text and write the document. Exit codes: 0 the document was
// written (or, when testing, could be produced); 1 it could not be produced
// (file, memory, truncated or corrupt archive); 2 wrong command line.
#include <cstdio>
#include <string>

#include "driver/checkpoint_session.h"
#include "driver/fault_injection.h"
#include "format/layout.h"

namespace quire {

enum ExitCode : int { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

inline constexpr CheckpointOptions kNoCheckpoints{0};

// Runs every phase with the given layout; messages go to stderr, but for
// "File is corrupted!" on stdout. OUTPUT is replaced only by a whole document:
// on failure or an interrupt it is left as it was. OUTPUT "-" is stdout.
// lanes: threads that share the model's work (1: this one alone).
// Checkpoints are off unless given: with them a run that is stopped goes on
// from its last checkpoint when run again (see checkpoint_session.h), and an
// interrupt may end it with 128 plus the signal's number after saving.
// Lanes that cost more than one lane give way to it, with a note (see
// LaneWatch), unless `faults` (tests only) says otherwise.
int restore_archive(const Layout& layout, const std::string& archive_path,
                    const std::string& output_path, int lanes = 1, const CheckpointOptions& checkpoints = kNoCheckpoints,
                    const FaultInjection& faults = kNoFaults);

// Runs and checks every phase but writes nothing, not even the working file.
int test_archive(const Layout& layout, const std::string& archive_path, int lanes = 1,
                 const CheckpointOptions& checkpoints = kNoCheckpoints, const FaultInjection& faults = kNoFaults);
// The same on an archive already open (left open), named `archive_name` in messages.
int test_archive(const Layout& layout, const std::string& archive_name, std::FILE* archive, int lanes = 1,
                 const CheckpointOptions& checkpoints = kNoCheckpoints, const FaultInjection& faults = kNoFaults);
class BitPredictor;
class WordExpander;
// The same with the caller's model, new or reset, which it leaves used, and
// the caller's expander when not null (its tables are reused); no checkpoints.
int test_archive(const Layout& layout, const std::string& archive_name, std::FILE* archive, BitPredictor& model,
                 WordExpander* expander = nullptr);

// The command line of `quire`.
int quire_main(int argc, char** argv);

}  // namespace quire
