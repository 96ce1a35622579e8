/*
 * Keeps a long decode from being lost when the run stops. The constructor settles the checkpoint's
 * name and whether checkpoints are possible at all; where they are not, enabled_ stays false and
 * the decode runs on without them. Otherwise resume() may load an earlier point, begin_decode()
 * starts the clocks and defers interrupts, at_check() writes and commits during the decode, and
 * finish_decode() hands back the exit status. A written checkpoint is first pending and counts as
 * saved only after commit(), which moves pending_at_ into saved_at_. The messages for the user are
 * built from saved_at_, so they name only a committed place.
 */
#include "driver/checkpoint_session.h"

#include "driver/output_file.h"
#include "driver/sibling_path.h"
#include "platform/file_system.h"
#include "platform/interrupts.h"
#include "platform/terminal.h"
#include "predictor/bit_predictor.h"

namespace quire {

namespace {

// 26000000 as "26,000,000".
std::string grouped(uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits left, this one included, are a multiple of
    // three. For 26000000, eight digits, that is at i = 2 (six left) and i = 5 (three left); the
    // test for 0 keeps 123 from becoming ",123".
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// The first length is widened before the addition, so the sum is made in 64 bits and cannot wrap
// at 32.
uint64_t total_of(const Layout& layout) { return uint64_t{layout.first_stream_length} + layout.second_stream_length; }

// Counts as if the streams lay end to end: with a first stream of 100 bytes, byte 5 of the second
// is position 105.
uint64_t position_of(const Layout& layout, int stream, uint32_t decoded) {
  return stream == 0 ? decoded : uint64_t{layout.first_stream_length} + decoded;
}

// "43%: byte 26,000,000 of 61,385,266"
std::string place(const Layout& layout, uint64_t position) {
  const uint64_t total = total_of(layout);
  // An empty document reads as 100 instead of dividing by zero. The division rounds down, so 2 of
  // 3 gives 66%.
  return std::to_string(total == 0 ? 100 : position * 100 / total) + "%: byte " + grouped(position) + " of " +
         grouped(total);
}

}  // namespace

CheckpointSession::CheckpointSession(const Layout& layout, const std::string& archive_path, std::FILE* archive,
                                     const OutputFile* output, const CheckpointOptions& options,
                                     const FaultInjection& faults, TemporaryRecord* record)
    : layout_(layout), options_(options), faults_(faults), output_(output), record_(record),
      archive_path_(archive_path), archive_(archive) {
  // Without an output, as for --test, the empty path goes into the choice of the checkpoint's
  // name.
  const std::string output_path = output == nullptr ? std::string() : output->target();
  path_ = checkpoint_path(archive_path, output_path);
  // A test that counts checks turns checkpoints on even when the interval is 0.
  const bool wanted = options.interval_seconds > 0 || faults.checkpoint_every_checks != 0;
  if (!wanted && !options.fresh) return;
  std::string note;
  path_ = chosen_checkpoint_path(archive_path, output_path, note);
  if (!note.empty()) std::fprintf(stderr, "quire: note: %s\n", note.c_str());
  // Must come before the removal below, or a fresh start could delete the archive through the
  // checkpoint's name.
  if (is_same_file(path_, archive_path)) {
    std::fprintf(stderr, "quire: note: the checkpoint '%s' is the archive itself; no checkpoints\n", path_.c_str());
    return;
  }
  fresh_ = options.fresh;
  if (fresh_) platform::remove_file(path_);
  // With an interval of 0 a fresh start ends here: the old checkpoint is removed, but the archive
  // is not identified and no writer is made.
  if (!wanted) return;
  const std::optional<ArchiveIdentity> identity = identify_archive(archive);
  if (!identity) {
    std::fprintf(stderr, "quire: note: the archive is not a regular file: no checkpoints\n");
    return;
  }
  key_.layout = layout;
  key_.archive = *identity;
  writer_ = std::make_unique<CheckpointWriter>();
  writer_->set_record(record);
  // enabled_ keeps its value from here on, while can_write_ may still drop to false in
  // cannot_write().
  enabled_ = can_write_ = true;
}

std::optional<DecodePoint> CheckpointSession::resume(std::unique_ptr<BitPredictor>& model, int lanes) {
  if (!enabled_ || fresh_) return std::nullopt;
  key_.geometry = model_geometry(*model);
  if (!platform::name_exists(path_)) return std::nullopt;
  CheckpointContents contents;
  std::string detail;
  CheckpointRefusal refusal = read_checkpoint(path_, key_, *model, contents, detail);
  // Runs only on a checkpoint that was read without refusal. Its own refusal takes the same way
  // out below, where the model already filled is replaced.
  if (refusal == CheckpointRefusal::kNone) refusal = check_code_register(archive_, contents.point);
  if (refusal == CheckpointRefusal::kNone) {
    // Lets discard() remove this file later although this run did not write it.
    owned_ = true;
    const bool decoded = contents.point.stream == kStreamsDecoded;
    // A finished decode is stored as one more than the total. With 100 bytes in all, 101 means the
    // text stages, while 100 is still a place in the decode.
    const uint64_t position =
        decoded ? total_of(layout_) + 1 : position_of(layout_, contents.point.stream, contents.point.decoded);
    if (decoded) {
      std::fprintf(stderr, "quire: resuming with the text stages, the decode done (checkpoint '%s')\n", path_.c_str());
    } else {
      std::fprintf(stderr, "quire: resuming at %s (checkpoint '%s')\n", place(layout_, position).c_str(),
                   path_.c_str());
    }
    remove_stopped_output(contents.output_temporary);
    saved_at_ = position;
    if (output_ == nullptr) {
      // A test that goes on checks only what follows its checkpoint.
      const std::string unchecked =
          decoded ? "the decode of both streams" : "the decode up to " + place(layout_, position);
      std::fprintf(stderr, "quire: note: %s was checked by the stopped test, not again\n", unchecked.c_str());
    }
    return contents.point;
  }
  std::fprintf(stderr, "quire: not using the checkpoint '%s': %s%s; starting from the beginning\n", path_.c_str(),
               refusal_reason(refusal), detail.empty() ? "" : (" (" + detail + ")").c_str());
  // Whatever was read is gone with the model: the decode starts on a new one.
  model.reset();
  // The refused model is released before the new one is built, so the two are not held in memory
  // together.
  model = new_model(lanes);
  return std::nullopt;
}

std::unique_ptr<BitPredictor> CheckpointSession::new_model(int lanes) const {
  return std::make_unique<BitPredictor>(widest_vector_path(), faults_.map_size_cap, lanes);
}

void CheckpointSession::remove_stopped_output(const std::string& name) const {
  // The name is untrusted: only a temporary file of this very OUTPUT, beside
  // it, and a plain file of its own.
  if (output_ == nullptr || name.empty() || output_->temporary_path().empty()) return;
  if (!is_temporary_name_for(output_->target(), name)) return;
  const std::string path = joined(directory_of(output_->target()), name);
  // The recorded name may equal the one this run is using now; that file must stay, since the
  // document is being written to it.
  if (path != output_->temporary_path()) platform::remove_plain_file(path);
}

void CheckpointSession::begin_decode() {
  // The clocks start here, so time spent loading or building the model does not count as unsaved
  // decoding. Call this after resume(), because the message set below depends on saved_at_.
  last_saved_ = last_tried_ = std::chrono::steady_clock::now();
  if (!enabled_) {
    // An interrupt ends the run at once and says so on a line of its own.
    set_interrupt_message(std::string(platform::standard_error_is_terminal() ? "\n" : "") + "quire: interrupted\n");
    return;
  }
  // The first interrupt is deferred: one the action sees is a second one.
  decoding_ = true;
  set_message_of_interrupt(true);
  // The message for a second interrupt is set before deferral begins, so it is already right when
  // one arrives.
  interrupts_ = std::make_unique<DeferredInterrupts>();
}

// With checkpoints enabled, begin_decode() must have run, since interrupts_ is used without a null
// test. An interrupt is handled first and ends the decode; otherwise a pending checkpoint may be
// committed and a due one written.
bool CheckpointSession::at_check(int stream, uint32_t decoded, const DecoderRegisters& registers, BitPredictor& model,
                                 const ArchiveReader& archive) {
  if (!enabled_) return true;
  // Counted before the comparisons, so the first check is number 1 and a fault setting of 0 can
  // mean off.
  ++checks_;
  // Tests: a real SIGINT where the process can send itself one, else as if.
  const bool test_interrupt = faults_.interrupt_at_check != 0 && checks_ == faults_.interrupt_at_check;
  const bool test_cpu_limit = faults_.cpu_limit_at_check != 0 && checks_ == faults_.cpu_limit_at_check;
  if (test_cpu_limit) platform::pass_cpu_limit_self();
  // Where the process cannot signal itself, the test uses 130 directly, the customary 128 plus
  // SIGINT's number 2.
  interrupted_ = test_interrupt && !platform::interrupt_self() ? 128 + 2 : interrupts_->recorded();
  const auto now = std::chrono::steady_clock::now();
  const double unsaved = std::chrono::duration<double>(now - last_saved_).count();
  if (interrupted_ != 0) {
    // A second interrupt while saving ends the run at once; the previous
    // checkpoint stays whole. A console's close leaves time to commit the
    // pending checkpoint only.
    interrupts_->stop();
    // The pending checkpoint goes first: the unsaved time is counted from when it was written, so
    // skipping the save below is right only once it is in place.
    commit();
    // Short stretches are given up rather than saved: with the default of 60, an interrupt 45
    // seconds after the last write ends the run without a new checkpoint.
    if (can_write_ && unsaved > options_.interrupt_save_seconds && platform::deferred_interrupt_leaves_time() &&
        holds_lock()) {
      // Tests: what the system sends while the save runs.
      for (int i = 0; test_cpu_limit && i < 2; ++i) platform::pass_cpu_limit_self();
      if (faults_.interrupted_while_saving) platform::interrupt_self();
      write(stream, decoded, registers, model, archive, true);
    }
    return false;
  }
  if (writer_->pending() && std::chrono::duration<double>(now - pending_since_).count() >= kCommitDelaySeconds)
    commit();
  // A checkpoint that found no room is tried again an interval later.
  const bool due = faults_.checkpoint_every_checks != 0
                       ? checks_ % faults_.checkpoint_every_checks == 0
                       : std::chrono::duration<double>(now - last_tried_).count() >= options_.interval_seconds;
  if (due && can_write_ && holds_lock()) {
    // Tests commit at once, for checkpoints at known points.
    if (!write(stream, decoded, registers, model, archive, faults_.checkpoint_every_checks != 0) &&
        faults_.crash_writing_after != 0) {
      // Makes finish_decode() return this status without printing that the run was interrupted.
      interrupted_ = kExitKilled;
      return false;
    }
  }
  return true;
}

// Puts the pending checkpoint in place and only then updates what the messages promise. With
// nothing pending it does nothing, so callers need not ask first.
void CheckpointSession::commit() {
  if (!writer_->pending()) return;
  // Asked again although the constructor did, because the name may have come to mean the archive
  // since then, and committing would replace it.
  if (is_same_file(path_, archive_path_)) {
    writer_->discard();
    cannot_write(Status::io_error("it is the archive itself"));
    return;
  }
  if (const Status committed = writer_->commit(); !committed.ok()) {
    cannot_write(committed);
    return;
  }
  saved_at_ = pending_at_;
  owned_ = true;
  room_warned_ = false;
  // saved_at_ has just changed, so the prepared text must be rebuilt or it would name the older
  // place.
  set_message_of_interrupt(decoding_);
}

// Sorts failures in two. Lack of room leaves can_write_ true and waits an interval; any other
// failure ends writing for the rest of the run, though enabled_ stays true and interrupts are
// still handled by at_check().
void CheckpointSession::cannot_write(const Status& status) {
  if (writer_->failed_for_room()) {
    // The disk may have room by the next interval; the checkpoint on disk stays.
    last_tried_ = std::chrono::steady_clock::now();
    // One warning covers a whole series of full-disk failures; the next checkpoint saved clears
    // the flag.
    if (!room_warned_) {
      const std::string stays =
          saved_at_ == 0 ? "none is saved yet" : "the one at " + saved_place() + " stays";
      std::fprintf(stderr,
                   "quire: warning: cannot write the checkpoint '%s': %s (a new one needs room beside the one it "
                   "replaces); %s, and the next interval tries again\n",
                   path_.c_str(), status.message().c_str(), stays.c_str());
    }
    room_warned_ = true;
    return;
  }
  if (faults_.crash_writing_after == 0)
    std::fprintf(stderr, "quire: warning: cannot write the checkpoint '%s': %s; going on without checkpoints\n",
                 path_.c_str(), status.message().c_str());
  can_write_ = false;
}

bool CheckpointSession::write(int stream, uint32_t decoded, const DecoderRegisters& registers, BitPredictor& model,
                              const ArchiveReader& archive, bool commit_now) {
  // An earlier checkpoint may still be pending, and pending_at_ holds one position only. It is
  // committed before being overwritten, and that may clear can_write_, hence the test after it.
  commit();
  if (!can_write_) return false;
  CheckpointContents contents;
  contents.point = {stream, decoded, registers, archive.bytes_read(), archive.reads_past_end()};
  if (output_ != nullptr) contents.output_temporary = output_->temporary_path();
  ++writes_;
  // Writes are numbered from 1 and both ends count: 2 and 3 make the second and third find no
  // room.
  if (writes_ >= faults_.no_room_first && writes_ <= faults_.no_room_last) writer_->find_no_room_next();
  const Status written = writer_->write(path_, key_, contents, model, false);
  if (!written.ok()) {
    cannot_write(written);
    return false;
  }
  // Taken after the write, so the time spent writing is not counted as decoding.
  last_saved_ = last_tried_ = pending_since_ = std::chrono::steady_clock::now();
  pending_at_ = position_of(layout_, stream, decoded);
  if (commit_now) commit();
  writer_->crash_after_bytes(faults_.crash_writing_after);
  // Still false when the immediate commit failed for a reason other than room.
  return can_write_;
}

int CheckpointSession::finish_decode() {
  // The last interval's checkpoint stands through the text stages.
  if (enabled_) commit();
  decoding_ = false;
  set_message_of_interrupt(false);
  if (interrupts_ != nullptr) {
    // Picks up an interrupt that came after the last check; a status that at_check() already
    // stored is kept.
    if (interrupted_ == 0) interrupted_ = interrupts_->recorded();
    interrupts_->stop();
  }
  if (interrupted_ != 0 && interrupted_ != kExitKilled) say_interrupted(interrupted_);
  return interrupted_;
}

std::string CheckpointSession::saved_place() const {
  return saved_at_ > total_of(layout_) ? "the text stages" : place(layout_, saved_at_);
}

std::string CheckpointSession::continues_from() const { return saved_place() + " (checkpoint '" + path_ + "')"; }

void CheckpointSession::say_interrupted(int) const {
  if (saved_at_ == 0) {
    std::fprintf(stderr, "quire: interrupted\n");
    return;
  }
  std::fprintf(stderr, "quire: interrupted; the same command continues the run from %s\n", continues_from().c_str());
}

// The text is fixed in advance, so this must run again whenever saved_at_ or the phase changes.
// `again` selects the wording for a decode whose first interrupt was deferred.
void CheckpointSession::set_message_of_interrupt(bool again) const {
  // A progress line may stand on the terminal while decoding.
  const std::string line_end = again && platform::standard_error_is_terminal() ? "\n" : "";
  if (saved_at_ == 0) {
    set_interrupt_message(line_end +
                          (again ? "quire: interrupted again; no checkpoint was saved yet\n" : "quire: interrupted\n"));
  } else if (again) {
    set_interrupt_message(line_end + "quire: interrupted again; the previous checkpoint is kept: the same command "
                          "continues the run from " + continues_from() + "\n");
  } else {
    set_interrupt_message("quire: interrupted; the same command continues the run from " + continues_from() + "\n");
  }
}

int CheckpointSession::after_decode(BitPredictor& model, const ArchiveReader& archive) {
  save_streams(model, archive);
  return faults_.killed_after_decode ? kExitKilled : 0;
}

// Saves the decoded bytes instead of a point inside the decode. There is no pending step here:
// success counts as saved at once, and a failure goes through cannot_write() like the others.
void CheckpointSession::save_streams(BitPredictor& model, const ArchiveReader& archive) {
  const double unsaved = std::chrono::duration<double>(std::chrono::steady_clock::now() - last_saved_).count();
  // The streams are whole in the model's history only where they fit it.
  if (!enabled_ || !can_write_ || unsaved <= options_.interrupt_save_seconds ||
      total_of(layout_) > BitPredictor::kHistorySize || !holds_lock())
    return;
  CheckpointContents contents;
  // Decoding will not go on from this point, so the position and the registers are left at zero.
  contents.point = {kStreamsDecoded, 0, {}, archive.bytes_read(), archive.reads_past_end()};
  if (output_ != nullptr) contents.output_temporary = output_->temporary_path();
  if (is_same_file(path_, archive_path_)) return;
  if (const Status written = writer_->write_streams(path_, key_, contents, model.history()); !written.ok()) {
    cannot_write(written);
    return;
  }
  saved_at_ = total_of(layout_) + 1;  // past every byte: the text stages
  owned_ = true;
  room_warned_ = false;
  set_message_of_interrupt(false);
}

void CheckpointSession::discard() {
  // Reset first, so an interrupt during the removal no longer promises a continuation from a file
  // that is going away.
  set_interrupt_message("quire: interrupted\n");
  if (enabled_) {
    writer_->discard();
    // A refused checkpoint that this run never replaced is not owned and stays on disk, as does
    // one whose lock name now belongs to another run.
    if (owned_ && holds_lock()) platform::remove_plain_file(path_);
  }
  interrupts_.reset();
}

}  // namespace quire
