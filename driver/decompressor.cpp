#include "driver/decompressor.h"

#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "coding/archive_reader.h"
#include "driver/command_line.h"
#include "driver/lane_choice.h"
#include "driver/memory_shortage.h"
#include "driver/output_file.h"
#include "driver/progress.h"
#include "driver/run_lock.h"
#include "driver/sibling_path.h"
#include "driver/stream_codec.h"
#include "platform/cpu_count.h"
#include "platform/file_identity.h"
#include "platform/file_system.h"
#include "platform/interrupts.h"
#include "platform/stdio_file.h"
#include "predictor/bit_predictor.h"
#include "text/text_stages.h"

namespace quire {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_archive(const std::string& path) {
  platform::SystemError error;
  File f(platform::open_stdio_file(path, "rb", error));
  if (!f) std::fprintf(stderr, "quire: cannot open archive '%s': %s\n", path.c_str(), error.message().c_str());
  return f;
}

// Rebuilds the dictionary between the streams, writes the working file when
// asked to, and shows progress.
class RunHooks : public StreamHooks {
 public:
  RunHooks(const Layout& layout, BitPredictor& model, Progress& progress, const char* working_file,
           CheckpointSession& checkpoints, const ArchiveReader& archive, uint64_t done)
      : layout_(layout), model_(model), progress_(progress), working_file_(working_file),
        checkpoints_(checkpoints), archive_(archive), done_(done) {}

  bool after_first_stream() {
    status_ = rebuild_dictionary(layout_, model_.history(), dictionary_);
    if (!status_.ok()) return false;
    if (working_file_ == nullptr) return true;
    const platform::FileSizeLimitAsError size_limit;  // a limit below it fails the write alone
    if (const Status written = write_dictionary_file(working_file_, dictionary_); !written.ok())
      std::fprintf(stderr, "quire: warning: cannot write %s: %s\n", working_file_, written.message().c_str());
    return true;
  }
  void on_byte(int, int) { progress_.advance(++done_); }
  bool at_check(int stream, uint32_t decoded, const DecoderRegisters& registers) {
    return checkpoints_.at_check(stream, decoded, registers, model_, archive_);
  }

  Status status_;
  std::vector<uint8_t> dictionary_;

 private:
  const Layout& layout_;
  BitPredictor& model_;
  Progress& progress_;
  const char* working_file_;
  CheckpointSession& checkpoints_;
  const ArchiveReader& archive_;
  uint64_t done_;
};

// The failure with what it concerns in front of its message.
Status concerning(const std::string& what, const Status& status) {
  return {status.code(), what + status.message()};
}

// The one place where failures are printed. A word code that names no word
// is reported on standard output in the program's own words, then explained.
int report(const Status& status) {
  if (status.code() == StatusCode::kCorrupted) {
    std::printf("%s\n", status.message().c_str());
    std::fflush(stdout);
    std::fputs("quire: a word code names no word of the dictionary\n", stderr);
  } else {
    std::fprintf(stderr, "quire: %s\n", status.message().c_str());
  }
  return kExitFailure;
}

// A cut archive and a damaged one of full length both run out (damage makes
// the coder read on at its own pace); only the user knows the archive's
// whole size, so the message gives its size where it is known.
std::string ran_out(const std::string& archive_path, std::FILE* archive_file) {
  const int64_t size = platform::regular_file_size(archive_file);
  const std::string known = size >= 0 ? " (" + std::to_string(size) + " bytes)" : "";
  return "the archive '" + archive_path + "'" + known + " is truncated or damaged: ";
}

// How a run ended that produced no document because it was stopped: the
// exit status, 0 for a run that was not.
struct Stop {
  int status = 0;
};

// Runs every phase up to the restored document, which it leaves in the
// model's output buffer. `working_file` may be null: then none is written.
// The decode goes on from `point` (a checkpoint's), and a stop ends it with
// `stop` set. `expander`, when not null, is the caller's (its tables reused).
Status produce_document(const Layout& layout, const std::string& archive_path, std::FILE* archive_file,
                        const char* working_file, BitPredictor& model, const std::optional<DecodePoint>& point,
                        CheckpointSession& checkpoints, Stop& stop, const LaneWatchSettings& watch = {},
                        WordExpander* expander = nullptr) {
  ArchiveReader archive(archive_file);
  DecodeStart start;
  if (point) {
    if (!archive.resume_at(point->archive_offset, point->reads_past_end))
      return Status::io_error("cannot read the archive '" + archive_path + "' from where the checkpoint stands");
    start = {point->stream, point->decoded, point->registers};
  }
  const uint64_t total = uint64_t{layout.first_stream_length} + layout.second_stream_length;
  const bool decoded_already = start.stream == kStreamsDecoded;
  const uint64_t done = decoded_already  ? total
                        : start.stream == 0 ? start.decoded
                                            : uint64_t{layout.first_stream_length} + start.decoded;
  Progress progress;
  RunHooks hooks(layout, model, progress, working_file, checkpoints, archive, done);
  DecodeResult decoded;
  checkpoints.begin_decode();
  if (decoded_already) {
    // The checkpoint holds both streams: only the dictionary and the text stages are left.
    hooks.after_first_stream();
  } else {
    progress.begin("decoding", total, "B", done);
    const LaneNotice notice("quire", progress, model, watch);
    decoded = decode_streams_from(model, archive, layout.first_stream_length, layout.second_stream_length, start,
                                  hooks);
    progress.finish();
  }
  stop.status = checkpoints.finish_decode();
  if (stop.status == 0 && decoded.status.ok() && hooks.status_.ok() && !archive.read_error())
    stop.status = checkpoints.after_decode(model, archive);
  if (stop.status != 0) return {};
  if (archive.read_error()) return Status::io_error("error reading the archive '" + archive_path + "'");
  if (!decoded.status.ok()) {
    checkpoints.discard();
    return concerning(ran_out(archive_path, archive_file), decoded.status);
  }
  if (!hooks.status_.ok()) {
    checkpoints.discard();
    return hooks.status_;
  }
  if (const std::string warning = unread_bytes_warning(archive, archive_path); !warning.empty())
    std::fprintf(stderr, "quire: warning: %s\n", warning.c_str());
  const Status restored =
      expander != nullptr
          ? restore_text(layout, model.history(), hooks.dictionary_, model.expansion_buffer(), model.output_buffer(),
                         *expander)
          : restore_text(layout, model.history(), hooks.dictionary_, model.expansion_buffer(), model.output_buffer());
  if (!restored.ok()) checkpoints.discard();
  return restored;
}

// The same in the session's model, from the checkpoint the session finds.
Status produce_document(const Layout& layout, const std::string& archive_path, std::FILE* archive_file,
                        const char* working_file, std::unique_ptr<BitPredictor>& model, int lanes,
                        CheckpointSession& checkpoints, Stop& stop, const LaneWatchSettings& watch) {
  const std::optional<DecodePoint> point = checkpoints.resume(model, lanes);
  return produce_document(layout, archive_path, archive_file, working_file, *model, point, checkpoints, stop, watch);
}

// An archive named like the working file would be overwritten between the streams.
const char* working_file_for(const std::string& archive_path) {
  if (!is_same_file(archive_path, kDictionaryPath)) return kDictionaryPath;
  std::fprintf(stderr, "quire: warning: the archive is the working file %s; not writing it\n",
               kDictionaryPath);
  return nullptr;
}

// OUTPUT, by whatever path (for "-", standard output's file), may be
// neither the archive nor the working file: the run would overwrite either
// before it knows whether it can write the document.
Status check_output_apart(const std::string& archive_path, const std::string& output_path) {
  const std::optional<platform::FileIdentity> output = OutputFile::identity_of(output_path);
  if (!output) return {};
  const std::string refused = "the output '" + output_path + "' is the ";
  if (output == platform::identity_of(archive_path))
    return Status::io_error(refused + "archive '" + archive_path + "' itself; not overwriting it");
  if (output == platform::identity_of(kDictionaryPath))
    return Status::io_error(refused + "working file " + kDictionaryPath + ", which the run writes; not overwriting it");
  return {};
}

bool checkpoints_wanted(const CheckpointOptions& options, const FaultInjection& faults) {
  return options.interval_seconds > 0 || faults.checkpoint_every_checks != 0 || options.fresh;
}

// Takes the run's lock before any file of the run is read, removed or
// created, and removes what a killed run's record names. The exit status
// of a run that cannot go on, else 0. For OUTPUT "-" and --test (OUTPUT
// empty) a lock that cannot be made only turns checkpoints off.
int lock_run(RunLock& lock, const std::string& archive_path, const std::string& output_path,
             CheckpointOptions& options, FaultInjection& faults) {
  const bool beside_output = !output_path.empty() && !OutputFile::temporary_pattern_of(output_path).empty();
  if (!beside_output && !checkpoints_wanted(options, faults)) return 0;
  const std::string path = lock_path(archive_path, output_path);
  if (is_same_file(path, archive_path))
    return report(Status::io_error("the lock file '" + path + "' is the archive '" + archive_path +
                                   "' itself; not overwriting it"));
  // Told to the runs it refuses, whose working directory may differ.
  std::string doing = output_path.empty() ? "testing '" : "restoring '";
  doing.append(platform::resolved_path(archive_path)).append("'");
  if (output_path == OutputFile::kStandardOutput)
    doing.append(" to its standard output");
  else if (!output_path.empty())
    doing.append(" into '").append(output_target(output_path)).append("'");
  Status status;
  switch (lock.take(path, doing, status)) {
    case RunLock::Outcome::kLocked: break;
    case RunLock::Outcome::kHeld:
    case RunLock::Outcome::kNotTrusted: return report(status);
    case RunLock::Outcome::kFailed:
      if (beside_output) return report(concerning("cannot open output file '" + output_path + "': ", status));
      std::fprintf(stderr, "quire: note: %s; no checkpoints\n", status.message().c_str());
      options.interval_seconds = 0;
      faults.checkpoint_every_checks = 0;
      options.fresh = false;
      return 0;
  }
  std::vector<std::string> patterns = checkpoint_temporary_patterns(archive_path, output_path);
  if (beside_output) patterns.push_back(OutputFile::temporary_pattern_of(output_path));
  lock.remove_recorded(patterns);
  return 0;
}

int report_out_of_memory(const std::bad_alloc& refused) {
  std::fprintf(stderr, "quire: %s\n", memory_shortage("the restore", refused).c_str());
  return kExitFailure;
}

}  // namespace

int restore_archive(const Layout& layout, const std::string& archive_path,
                    const std::string& output_path, int lanes, const CheckpointOptions& options,
                    const FaultInjection& run_faults) {
  try {
    // Nothing is created before the archive is open and known not to be OUTPUT.
    File archive = open_archive(archive_path);
    if (!archive) return kExitFailure;
    if (const Status apart = check_output_apart(archive_path, output_path); !apart.ok()) return report(apart);
    // From here every interrupt ends the run with its status and a message.
    const RunInterrupts interrupts("quire: interrupted\n");
    CheckpointOptions checkpoint_options = options;
    FaultInjection faults = run_faults;
    RunLock lock;
    if (const int refused = lock_run(lock, archive_path, output_path, checkpoint_options, faults); refused != 0)
      return refused;
    OutputFile output;
    if (const Status opened = output.open(output_path, &lock); !opened.ok())
      return report(concerning("cannot open output file '" + output_path + "': ", opened));
    const std::string cannot_write = "cannot write the output '" + output_path + "': ";
    if (const Status reserved = output.reserve(layout.output_length); !reserved.ok())
      return report(concerning(cannot_write, reserved));
    CheckpointSession checkpoints(layout, archive_path, archive.get(), &output, checkpoint_options, faults, &lock);
    auto model = checkpoints.new_model(lanes);
    Stop stop;
    const Status produced = produce_document(layout, archive_path, archive.get(), working_file_for(archive_path),
                                             model, lanes, checkpoints, stop, faults.lane_watch);
    if (stop.status == kExitKilled) {
      output.abandon();
      lock.abandon();
    }
    if (stop.status != 0) return stop.status;
    if (!produced.ok()) return report(produced);
    if (const Status written = output.commit(model->output_buffer().first(layout.output_length)); !written.ok())
      return report(concerning(cannot_write, written));
    checkpoints.done();
    return kExitOk;
  } catch (const std::bad_alloc& refused) {
    return report_out_of_memory(refused);
  }
}

int test_archive(const Layout& layout, const std::string& archive_path, int lanes,
                 const CheckpointOptions& checkpoint_options, const FaultInjection& faults) {
  File archive = open_archive(archive_path);
  return archive ? test_archive(layout, archive_path, archive.get(), lanes, checkpoint_options, faults) : kExitFailure;
}

int test_archive(const Layout& layout, const std::string& archive_name, std::FILE* archive, int lanes,
                 const CheckpointOptions& options, const FaultInjection& run_faults) {
  try {
    const RunInterrupts interrupts("quire: interrupted\n");
    CheckpointOptions checkpoint_options = options;
    FaultInjection faults = run_faults;
    RunLock lock;
    if (const int refused = lock_run(lock, archive_name, "", checkpoint_options, faults); refused != 0) return refused;
    CheckpointSession checkpoints(layout, archive_name, archive, nullptr, checkpoint_options, faults, &lock);
    auto model = checkpoints.new_model(lanes);
    Stop stop;
    const Status produced =
        produce_document(layout, archive_name, archive, nullptr, model, lanes, checkpoints, stop, faults.lane_watch);
    if (stop.status == kExitKilled) lock.abandon();
    if (stop.status != 0) return stop.status;
    if (!produced.ok()) return report(produced);
    checkpoints.done();
    return kExitOk;
  } catch (const std::bad_alloc& refused) {
    return report_out_of_memory(refused);
  }
}

int test_archive(const Layout& layout, const std::string& archive_name, std::FILE* archive, BitPredictor& model,
                 WordExpander* expander) {
  try {
    CheckpointSession checkpoints(layout, archive_name, archive, nullptr, kNoCheckpoints);
    Stop stop;
    const Status produced =
        produce_document(layout, archive_name, archive, nullptr, model, std::nullopt, checkpoints, stop, {}, expander);
    return produced.ok() ? kExitOk : report(produced);
  } catch (const std::bad_alloc& refused) {
    return report_out_of_memory(refused);
  }
}

namespace {
int lanes_of(const Options& options, const FaultInjection& faults) {
  std::string note;
  const int lanes = choose_lane_count(options.threads, platform::usable_cpu_count(), faults.uncapped_threads, note);
  if (!note.empty()) std::fprintf(stderr, "quire: note: %s\n", note.c_str());
  return lanes;
}
CheckpointOptions checkpoints_of(const Options& options) {
  CheckpointOptions c;
  c.interval_seconds = options.checkpoint_minutes * 60;
  c.fresh = options.fresh;
  return c;
}
}  // namespace

int quire_main(int argc, char** argv) {
  Options options;
  if (const Status parsed = parse_command_line(argc, argv, options); !parsed.ok()) {
    std::fprintf(stderr, "quire: %s\n%s", parsed.message().c_str(), usage_text());
    return kExitUsage;
  }
  switch (options.command) {
    case Command::kHelp:
      std::fputs(usage_text(), stdout);
      std::fputs(help_text().c_str(), stdout);
      return kExitOk;
    case Command::kVersion:
      std::fputs(version_text(), stdout);
      return kExitOk;
    case Command::kTest:
    case Command::kRestore:
      break;
  }
  FaultInjection faults;
  if (const Status read = fault_injection_from_environment(faults); !read.ok()) {
    std::fprintf(stderr, "quire: %s\n", read.message().c_str());
    return kExitUsage;
  }
  const int lanes = lanes_of(options, faults);
  if (options.command == Command::kTest)
    return test_archive(fixed_layout(), options.archive, lanes, checkpoints_of(options), faults);
  return restore_archive(fixed_layout(), options.archive, options.output, lanes, checkpoints_of(options), faults);
}

}  // namespace quire
