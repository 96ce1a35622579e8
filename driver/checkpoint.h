#pragma once
// Checkpoints of a restore: the whole decoding state (the model's every table
// and register, the decoder's registers, where the archive is read up to and
// the stream's progress) in one file, written at a byte boundary within a
// stream and read back by the same command run again. A checkpoint is
// untrusted input: all of it is checked (size, header, identity of the
// archive, geometry, every offset and index, the checksum of the whole file)
// before the model it was read into is used, and the decoder's code
// register against the archive at the offset; a refused one leaves that model
// to be rebuilt.
//
// The file: a header (tag, version, byte order, word and int sizes, the
// file's size, the archive's size and hash, the model's geometry, the layout,
// the decode point, the final name of the stopped run's temporary OUTPUT)
// with a hash of its own, then the model's state as its walk visits it
// (blocks that a fresh model holds as zeros as runs of their non-zero 4 KiB
// pages) or, at the decode's end, the two decoded streams, then a hash of
// everything before it. Hashes are XXH3 (64 bits).
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "coding/arithmetic_coder.h"
#include "coding/state_visitor.h"
#include "driver/interrupt_cleanup.h"
#include "format/layout.h"
#include "format/status.h"

namespace quire {

class BitPredictor;

struct ArchiveIdentity {
  uint64_t size = 0;
  uint64_t hash = 0;  // XXH3 of every byte
  friend bool operator==(const ArchiveIdentity&, const ArchiveIdentity&) = default;
};

// Reads the open archive to its end for its identity and puts it back at its
// start. None for a source that is not a regular file (it can be read only
// once, and a decode cannot go on within it) and on a read error.
std::optional<ArchiveIdentity> identify_archive(std::FILE* archive);

// The checkpoint of the run of ARCHIVE into OUTPUT: ".NAME.quire-checkpoint"
// beside a regular (or new) OUTPUT named NAME, where a link to it points; for
// OUTPUT "-", a device or a pipe, in the working directory, NAME being the
// archive's name; for --test (OUTPUT empty) ".NAME.quire-test-checkpoint"
// there, so that a test never takes a stopped restore's checkpoint.
std::string checkpoint_path(const std::string& archive_path, const std::string& output_path);
// This user's own checkpoint beside that one, the user's id in its name
// ("-uid1000" after it), for where that name holds another user's file.
std::string own_checkpoint_path(const std::string& archive_path, const std::string& output_path);
// The checkpoint a run keeps: checkpoint_path's, or the user's own where
// that one holds another user's file that this run cannot replace (`note`
// then says whose it is), or where the own one alone is there (a run
// before was in that case).
std::string chosen_checkpoint_path(const std::string& archive_path, const std::string& output_path,
                                   std::string& note);
// The patterns (last six characters XXXXXX) of the temporary files of every
// checkpoint kept under the lock of the run of ARCHIVE into OUTPUT: in the
// working directory, the restores' and the tests' alike.
std::vector<std::string> checkpoint_temporary_patterns(const std::string& archive_path,
                                                       const std::string& output_path);

// A point between two bytes within a stream, where decoding can go on; or,
// with stream kStreamsDecoded (decoded 0), the end of the decode, whose
// checkpoint holds the two decoded streams and no model.
inline constexpr int kStreamsDecoded = 2;
struct DecodePoint {
  int stream = 0;
  uint32_t decoded = 0;  // bytes of that stream done, 0 < decoded < its length
  DecoderRegisters registers;
  uint64_t archive_offset = 0;  // archive bytes read
  uint64_t reads_past_end = 0;
};

// The run a checkpoint belongs to: what it is written with and checked against.
struct CheckpointKey {
  Layout layout;
  ArchiveIdentity archive;
  uint64_t geometry = 0;  // model_geometry of the run's model
};

// A hash of the sizes of everything the model's state walk visits: two models
// of one geometry read each other's state.
uint64_t model_geometry(BitPredictor& model);

enum class CheckpointRefusal {
  kNone,
  kUnreadable,
  kCutShort,
  kDamaged,
  kNotACheckpoint,
  kOtherVersion,
  kOtherByteOrder,
  kOtherWordSize,
  kOtherArchive,
  kOtherGeometry,
  kLink,
  kNotRegular,
  kOtherOwner,
  kWritableByOthers,
};
// Why a checkpoint was not used, in words ("it is cut short").
const char* refusal_reason(CheckpointRefusal refusal);

// What a checkpoint holds besides the model's state.
struct CheckpointContents {
  DecodePoint point;
  std::string output_temporary;  // the final name component, or empty
};

// Reads `size` bytes of a checkpoint from `file` into `model`, which must not
// have coded a bit; on a refusal its state is undefined and it must be
// rebuilt before it is used.
CheckpointRefusal read_checkpoint(std::FILE* file, uint64_t size, const CheckpointKey& key,
                                  BitPredictor& model, CheckpointContents& contents);
// The same from a file, read only when it is a regular file of the user's
// own that no one else may write to (see platform::open_own_file);
// kUnreadable, with `detail`, when it cannot be opened.
CheckpointRefusal read_checkpoint(const std::string& path, const CheckpointKey& key, BitPredictor& model,
                                  CheckpointContents& contents, std::string& detail);
// The decoder's code register holds the last four bytes it read (255 for
// each read past the end): kDamaged when the archive, open, disagrees at the
// point's offset.
CheckpointRefusal check_code_register(std::FILE* archive, const DecodePoint& point);

// Fuzzing and tests: recomputes the header's hash and the whole file's after
// an edit of `bytes` (a checkpoint's), so that a reader gets past both and
// checks what lies within. Does nothing to a file too short for a header.
void reseal_checkpoint(std::vector<uint8_t>& bytes);

// Writes checkpoints: to a temporary file beside `path`, which is covered by
// the interrupt clean-up, then flushed to disk and renamed over `path`, so
// that a crash or a kill at any moment leaves the previous checkpoint whole.
// Its room is reserved first: a full disk fails the write, never a later one.
// The flush and rename are a step of their own, commit(), which the caller
// may leave for later: by then the system has written most of the file back
// by itself, and the decode does not wait on the disk.
class CheckpointWriter {
 public:
  CheckpointWriter();  // takes its buffer now, not during the decode
  ~CheckpointWriter();  // removes an uncommitted checkpoint
  CheckpointWriter(const CheckpointWriter&) = delete;
  CheckpointWriter& operator=(const CheckpointWriter&) = delete;

  // Writes the checkpoint, committing the one pending first; it is pending
  // until commit(). `commit_now` commits it at once.
  Status write(const std::string& path, const CheckpointKey& key, const CheckpointContents& contents,
               BitPredictor& model, bool commit_now = true);
  bool pending() const { return pending_file_.is_open(); }
  // Writes and commits the checkpoint of the decode's end: the two streams
  // (`streams`, as long as the key's layout says) in place of the model.
  Status write_streams(const std::string& path, const CheckpointKey& key, const CheckpointContents& contents,
                       uint8_t* streams);
  // Flushes the pending checkpoint to disk and renames it into place.
  Status commit();
  // The pending checkpoint's temporary file.
  const std::string& pending_temporary() const { return pending_temporary_; }
  // Where the names of its temporary files are noted before they exist.
  void set_record(TemporaryRecord* record) { record_ = record; }
  // Removes the pending checkpoint.
  void discard();
  // The size of the last checkpoint written.
  uint64_t last_size() const { return last_size_; }
  // Tests: the next write stops after this many bytes as a crash would, leaving
  // its temporary file (0: never).
  void crash_after_bytes(uint64_t bytes) { crash_after_ = bytes; }
  // Tests: the next write finds no room for its file, as on a full disk.
  void find_no_room_next() { no_room_next_ = true; }
  // The last failure was for want of room, which may be there later.
  bool failed_for_room() const { return failed_for_room_; }

 private:
  Status write_body(const std::string& path, const CheckpointKey& key, const CheckpointContents& contents,
                    uint64_t body_size, const std::function<void(StateVisitor&)>& body, bool commit_now);

  std::vector<uint8_t> buffer_;
  platform::NativeFile pending_file_;
  std::string pending_temporary_, pending_path_;
  CoveredTemporaryFile pending_cover_;
  uint64_t last_size_ = 0;
  uint64_t crash_after_ = 0;
  bool no_room_next_ = false;
  bool failed_for_room_ = false;
  TemporaryRecord* record_ = nullptr;
};

}  // namespace quire
