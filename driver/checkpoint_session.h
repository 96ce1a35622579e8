#pragma once
// The checkpoints of one run: finding and checking the one a stopped run left,
// writing new ones at the interval and on an interrupt, and removing them
// once they are of no use. Nothing here ever fails the run: a checkpoint that
// cannot be read is reported and replaced; one that finds no room is tried
// again at the next interval, the one before staying; one that cannot be
// written for another reason is reported once and the run goes on without.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "coding/archive_reader.h"
#include "driver/checkpoint.h"
#include "driver/interrupt_cleanup.h"
#include "driver/fault_injection.h"
#include "driver/stream_codec.h"

namespace quire {

class BitPredictor;
class OutputFile;

struct CheckpointOptions {
  double interval_seconds = 300;  // of decoding between checkpoints; 0: none, neither written nor read
  bool fresh = false;             // start from the beginning and remove the checkpoint
  // An interrupt saves when more than this much decoding is not saved yet.
  double interrupt_save_seconds = 60;
};

class CheckpointSession {
 public:
  // With `fresh` the checkpoint's name is removed (never what it links to)
  // and nothing is resumed; nothing else happens for an interval of 0.
  // Otherwise the archive (open, at its start) is hashed. `output` is null
  // for --test; `record` notes the checkpoints' temporary files.
  CheckpointSession(const Layout& layout, const std::string& archive_path, std::FILE* archive,
                    const OutputFile* output, const CheckpointOptions& options, const FaultInjection& faults = kNoFaults,
                    TemporaryRecord* record = nullptr);

  // Reads the checkpoint left, if any, into `model` (fresh), which is rebuilt
  // when it is refused; says so either way. The start of the decode.
  std::optional<DecodePoint> resume(std::unique_ptr<BitPredictor>& model, int lanes);
  // The run's model, as resume rebuilds it.
  std::unique_ptr<BitPredictor> new_model(int lanes) const;
  // From the first check on, interrupts are deferred until finish().
  void begin_decode();
  // At a check of the decode: writes a checkpoint when one is due; false
  // when an interrupt (or a test's stop) ends the decode here.
  bool at_check(int stream, uint32_t decoded, const DecoderRegisters& registers, BitPredictor& model,
                const ArchiveReader& archive);
  // After the decode: the exit status of an interrupt that ended or came
  // during it, 0 for none; interrupts act at once from now on.
  int finish_decode();
  // The decode is whole, its streams in `model`'s history: when more than
  // the interrupt's minute is unsaved, they are saved (no model), so that a
  // stop in the text stages loses only those. The exit status of a test's
  // stop as by a kill in the text stages, else 0.
  int after_decode(BitPredictor& model, const ArchiveReader& archive);
  // The run cannot produce the document from this archive: its checkpoint is
  // of no use. Only a checkpoint the run wrote or resumed from is removed.
  void discard();
  // The document is written: the checkpoint is done with.
  void done() { discard(); }

  bool enabled() const { return enabled_; }
  const std::string& path() const { return path_; }

 private:
  // A pending checkpoint is committed this long after it was written.
  static constexpr double kCommitDelaySeconds = 30;

  bool write(int stream, uint32_t decoded, const DecoderRegisters& registers, BitPredictor& model,
             const ArchiveReader& archive, bool commit_now);
  void commit();
  void cannot_write(const Status& status);
  // Where a checkpoint stands on disk, for the messages: "43%: byte ..." or
  // "the text stages".
  std::string saved_place() const;
  void save_streams(BitPredictor& model, const ArchiveReader& archive);
  void say_interrupted(int status) const;
  // Where the same command goes on, for the messages: "43%: byte ..." or
  // "the text stages", with the checkpoint's name.
  std::string continues_from() const;
  // What an interrupt that ends the process at once says, from now on.
  void set_message_of_interrupt(bool again) const;
  void remove_stopped_output(const std::string& name) const;
  // The run still holds its lock file's name: only then is a checkpoint
  // written or removed (another run may have the name, and the same checkpoint).
  bool holds_lock() const { return record_ == nullptr || record_->still_named(); }

  Layout layout_;
  CheckpointOptions options_;
  FaultInjection faults_;
  const OutputFile* output_;
  TemporaryRecord* record_ = nullptr;
  std::string archive_path_;
  std::FILE* archive_ = nullptr;
  bool enabled_ = false;
  bool fresh_ = false;
  bool owned_ = false;  // the checkpoint on disk is this run's or resumed from
  bool decoding_ = false;  // interrupts deferred: the action sees only a second one
  bool can_write_ = false;  // false once a write failed for another reason than room
  bool room_warned_ = false;  // since the last checkpoint saved
  std::string path_;
  CheckpointKey key_;
  std::unique_ptr<CheckpointWriter> writer_;
  std::unique_ptr<DeferredInterrupts> interrupts_;
  // last_tried_: the last checkpoint saved, or the last that found no room.
  std::chrono::steady_clock::time_point last_saved_, last_tried_, pending_since_;
  uint64_t saved_at_ = 0;    // bytes decoded in the checkpoint on disk (0: none)
  uint64_t pending_at_ = 0;  // the same of the one written, not yet committed
  uint32_t checks_ = 0;
  uint32_t writes_ = 0;
  int interrupted_ = 0;
};

}  // namespace quire
