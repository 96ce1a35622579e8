// encode, decode, trace, costmap and heatmap: the two streams through the real model.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "coding/archive_reader.h"
#include "driver/checkpoint.h"
#include "driver/lane_choice.h"
#include "driver/output_file.h"
#include "driver/progress.h"
#include "driver/sibling_path.h"
#include "driver/stream_codec.h"
#include "format/plain_number.h"
#include "platform/file_identity.h"
#include "platform/file_system.h"
#include "platform/standard_output.h"
#include "platform/stdio_file.h"
#include "predictor/bit_predictor.h"
#include "text/word_expander.h"
#include "tools/costmap/cost_map.h"
#include "tools/costmap/cost_svg.h"
#include "tools/demo/demo_case.h"
#include "tools/heatmap/costs_file.h"
#include "tools/heatmap/heat_map.h"
#include "tools/heatmap/heat_page.h"
#include "tools/lab/lab_commands.h"

namespace quire {

namespace {

// Counts the bytes of both streams as one run, so `total` has to be the sum of their lengths.
class ProgressHooks : public StreamHooks {
 public:
  ProgressHooks(const char* phase, uint64_t total) { progress_.begin(phase, total, "B"); }
  void on_byte(int, int) { progress_.advance(++done_); }
  Progress& progress() { return progress_; }

 private:
  Progress progress_;
  uint64_t done_ = 0;
};

// Holds both decoded streams in memory until run_decode commits them. The same object serves a
// resumed decode, whose bytes are appended to those from before the stop.
class CollectingHooks : public ProgressHooks {
 public:
  using ProgressHooks::ProgressHooks;
  void on_byte(int stream, int byte) {
    // Called by name because this on_byte hides the base's; without it the progress would stand
    // still.
    ProgressHooks::on_byte(stream, byte);
    streams[stream].push_back(static_cast<uint8_t>(byte));
  }
  // With stop_at_check set, decoding stops at that check, leaving where.
  bool at_check(int stream, uint32_t decoded, const DecoderRegisters& registers) {
    // The count is raised before it is compared, so the first check is number 1 and a
    // stop_at_check of 0 matches none of them.
    if (++checks != stop_at_check) return true;
    stopped_at = {stream, decoded, registers};
    return false;
  }
  std::vector<uint8_t> streams[2];
  uint32_t checks = 0, stop_at_check = 0;
  DecodeStart stopped_at;
};

uint64_t file_size(std::FILE* f) {
  // A negative answer becomes 0, so a file whose size is not to be had looks like an empty one.
  const int64_t size = platform::regular_file_size(f);
  return size >= 0 ? static_cast<uint64_t>(size) : 0;
}

// The checks a decode of streams of these lengths passes (one at every
// kTruncationCheckBytes bytes within a stream, none at its end).
uint64_t checks_of(uint32_t len1, uint32_t len2) {
  // Less one, so that a length that is an exact multiple has no check at its end: two intervals
  // give 1 check, two intervals and a byte give 2. Zero is set apart because the subtraction would
  // wrap.
  const auto of = [](uint32_t length) { return length == 0 ? 0 : (length - 1) / kTruncationCheckBytes; };
  return uint64_t{of(len1)} + of(len2);
}

// Where decode --resume-at keeps its checkpoint: beside the first stream's
// file, or in the working directory when that goes to standard output or
// the null device, whose folders are not ours to write in.
std::string checkpoint_near(const std::string& first_out) {
  const bool no_folder = goes_to_standard_output(first_out) || platform::is_null_device(first_out);
  return no_folder ? std::string("decode") : first_out;
}

// decode --resume-at CHECK: the decode stops at that check, writes a
// checkpoint to a new temporary file of its own beside `near`, reads it into
// a new model, removes it and goes on with that model: the streams are those
// of a decode that never stopped.
Status stop_and_resume(std::unique_ptr<BitPredictor>& model, ArchiveReader& archive, std::FILE* archive_file,
                       CollectingHooks& hooks, uint32_t len1, uint32_t len2, const LabLanes& lanes,
                       const std::string& near, DecodeResult& decoded) {
  // The same key is used to write and to read the checkpoint. It takes the fixed layout with this
  // run's two lengths put in, and the geometry while the first model still exists.
  CheckpointKey key;
  key.layout = fixed_layout();
  key.layout.first_stream_length = len1;
  key.layout.second_stream_length = len2;
  key.geometry = model_geometry(*model);
  key.archive.size = file_size(archive_file);
  CheckpointContents contents;
  const DecodeStart& at = hooks.stopped_at;
  // The decoder's registers come from the hooks, the archive's position from the reader, which has
  // not moved since the stop. Both are needed to go on at the very same bit.
  contents.point = {at.stream, at.decoded, at.registers, archive.bytes_read(), archive.reads_past_end()};
  CheckpointWriter writer;
  // Left pending, never renamed: the file is the writer's own new one.
  if (Status s = writer.write(sibling_path(near, ".quire-lab-checkpoint"), key, contents, *model, false); !s.ok())
    return s;
  // Freed first, as the assignment alone would build the new model while the old one is still
  // held. It also means that whatever the resumed decode knows came through the checkpoint.
  model.reset();
  model = std::make_unique<BitPredictor>(widest_vector_path(), 0, lanes.count);
  CheckpointContents read;
  std::string detail;
  CheckpointRefusal refusal = read_checkpoint(writer.pending_temporary(), key, *model, read, detail);
  // Ahead of the test of the refusal, so that the temporary file goes whether or not it was
  // accepted.
  writer.discard();
  // The point read back is looked at just when the checkpoint itself was accepted; a refusal of
  // either kind ends in the same message.
  if (refusal == CheckpointRefusal::kNone) refusal = check_code_register(archive_file, read.point);
  if (refusal != CheckpointRefusal::kNone) return Status::invalid(std::string("checkpoint: ") + refusal_reason(refusal));
  if (!archive.resume_at(read.point.archive_offset, read.point.reads_past_end))
    return Status::io_error("cannot go back in the archive");
  // The hooks go on counting checks after the resume; 0 rules out a second stop.
  hooks.stop_at_check = 0;
  // The caller's notice was tied to the model destroyed above and ended with its block, so the new
  // model needs its own.
  const LaneNotice notice("quire-lab", hooks.progress(), *model, lanes.faults.lane_watch);
  // Starts from the point read back from the file, not from hooks.stopped_at, so that the
  // checkpoint is really what is put to use. How the decode went is left in `decoded` for the
  // caller to judge; the status returned here speaks of the checkpoint and the archive's position
  // alone.
  decoded = decode_streams_from(*model, archive, len1, len2, DecodeStart{read.point.stream, read.point.decoded,
                                                                         read.point.registers}, hooks);
  return {};
}

// Keeps the second stream for its byte kinds and notes how much of the
// archive the first stream took.
class CostHooks : public ProgressHooks {
 public:
  // Keeps a reference to the archive reader, which must therefore outlive the hooks.
  CostHooks(const ArchiveReader& archive, uint32_t len1, uint32_t len2)
      : ProgressHooks("decoding", uint64_t{len1} + len2), archive_(archive) {
    second.reserve(len2);
  }
  void on_byte(int stream, int byte) {
    ProgressHooks::on_byte(stream, byte);
    // Streams are numbered from 0, so this is the second; the first is counted for progress but
    // not kept.
    if (stream == 1) second.push_back(static_cast<uint8_t>(byte));
  }
  bool after_first_stream() {
    // Has to be taken between the streams: decode_cost_map subtracts it from the final count to
    // get the second stream's share.
    first_archive_bytes = archive_.bytes_read();
    return true;
  }
  std::vector<uint8_t> second;
  uint64_t first_archive_bytes = 0;

 private:
  const ArchiveReader& archive_;
};

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Null, with the reason in `status`, when the archive cannot be opened.
File open_archive(const char* path, Status& status) {
  platform::SystemError error;
  // A failed open does not reach fclose, since unique_ptr runs its deleter just on a pointer that
  // is not null.
  File f(platform::open_stdio_file(path, "rb", error), std::fclose);
  if (!f) status = Status::io_error(std::string("cannot open '") + path + "': " + error.message());
  return f;
}

// The decode's outcome as every decoding command reports it.
Status decode_outcome(const DecodeResult& decoded, const ArchiveReader& archive, const char* path) {
  // Asked first, because a failed read can also make the decode fail, and would then be reported
  // as a damaged archive.
  if (archive.read_error()) return Status::io_error(std::string("error reading the archive '") + path + "'");
  if (decoded.status.ok()) return {};
  return {decoded.status.code(), "the archive is truncated or damaged: " + decoded.status.message()};
}

// The paths point into argv and own nothing.
struct CostmapArgs {
  const char* archive = nullptr;
  const char* svg = nullptr;
  uint32_t len1 = 0, len2 = 0, window = 0;  // window 0: the default
  LabLanes lanes;
};

Status parse_costmap_args(int argc, char** argv, CostmapArgs& args) {
  // Comes before the arguments are counted, as the counts below leave no room for a threads
  // option: four arguments, or six with --window and its value.
  if (Status s = take_threads_option(argc, argv, args.lanes); !s.ok()) return s;
  if (argc != 4 && argc != 6) return wrong_arguments(argc, argv, {"--window"});
  args.archive = argv[0];
  args.svg = argv[3];
  Status status = parse_length(argv[1], args.len1);
  if (status.ok()) status = parse_length(argv[2], args.len2);
  // Leaves both on a bad length and when there is no --window, in which case the window stays 0.
  if (!status.ok() || argc == 4) return status;
  if (std::strcmp(argv[4], "--window") != 0) return wrong_arguments(argc, argv, {"--window"});
  status = parse_length(argv[5], args.window);
  // An explicit 0 is refused because 0 already stands for the default, and would quietly give that
  // instead of what was asked.
  return status.ok() && args.window == 0 ? Status::usage("the window must not be empty") : status;
}

// Prints `k bit p` per bit and, when detailed, the prediction that followed.
// Stops the decode by throwing Done after max_bits bits, and WriteFailed at
// the first line that standard output does not take.
class TracingPredictor : public PredictionObserver {
 public:
  // Stands in for the model in decode_streams, passing each call on to it. It becomes the model's
  // observer just for the detailed trace; otherwise on_prediction is not called.
  TracingPredictor(BitPredictor& model, uint64_t max_bits, bool detail)
      : model_(model), max_bits_(max_bits) {
    if (detail) model_.set_observer(this);
  }
  // The model outlives the tracer in run_trace and must not be left pointing at it.
  ~TracingPredictor() override { model_.set_observer(nullptr); }

  int probability() const { return model_.probability(); }
  void start_stream() {
    model_.start_stream();
    ++stream_;
    // Bits are numbered through both streams, so the start of each is noted for stream_bytes() to
    // count from.
    stream_start_bit_ = bit_;
  }
  void reset_mixer_weights() { model_.reset_mixer_weights(); }
  void update(int bit) {
    // Tested before the line is printed, so a limit of 0 prints nothing and a limit of 3 prints
    // bits 0, 1 and 2.
    if (bit_ >= max_bits_) throw Done{};
    // Printed before the model learns the bit, so the probability shown is the one the bit was
    // decoded with. An error kept by on_prediction during the previous update is thrown here.
    if (write_error_ != 0 ||
        std::printf("%llu %d %d\n", static_cast<unsigned long long>(bit_), bit, model_.probability()) < 0)
      throw WriteFailed{write_error_ != 0 ? write_error_ : errno};
    ++bit_;
    model_.update(bit);
  }
  void on_prediction(const PredictionDetail& d) override {
    // Called inside the model, which is left to finish its step; update() throws.
    bool written = std::printf("  n=%d in=", d.input_top) >= 0;
    // printf stands before `written` in the test, so one failed write does not skip the rest and
    // is still remembered.
    for (int i = 0; i < d.input_top; ++i) written = std::printf(i ? ",%d" : "%d", d.inputs[i]) >= 0 && written;
    written = std::printf(" sel=%d,%d,%d,%d,%d,%d mix=%d r=%d,%d,%d,%d,%d,%d p=%d\n", d.selected[0],
                          d.selected[1], d.selected[2], d.selected[3], d.selected[4], d.selected[5], d.mix,
                          d.refined[0], d.refined[1], d.refined[2], d.refined[3], d.refined[4], d.refined[5],
                          d.probability) >= 0 && written;
    // The first error is the one kept. write_error_ doubles as the flag that something failed, so
    // an errno of 0 is replaced by EIO.
    if (!written && write_error_ == 0) write_error_ = errno != 0 ? errno : EIO;
  }
  // Where a trace cut short by max_bits stopped: the stream, and its whole bytes decoded.
  int stream() const { return stream_; }
  // Rounds down to whole bytes: a stream begun at bit 1000 and cut at bit 1021 has 21 bits, hence
  // 2 bytes.
  uint32_t stream_bytes() const { return static_cast<uint32_t>((bit_ - stream_start_bit_) / 8); }

  struct Done {};
  struct WriteFailed {
    int error;
  };

 private:
  BitPredictor& model_;
  uint64_t max_bits_;
  uint64_t bit_ = 0;
  uint64_t stream_start_bit_ = 0;
  // Before the first start_stream() there is no stream; that call makes it 0.
  int stream_ = -1;
  int write_error_ = 0;
};

}  // namespace

int run_encode(int argc, char** argv) {
  LabLanes lanes;
  if (Status s = take_threads_option(argc, argv, lanes); !s.ok()) return usage_error("encode", s);
  if (argc != 3) return usage_error("encode", wrong_arguments(argc, argv));
  std::vector<uint8_t> first, second;
  // The paths are compared before the output is opened, and the output is opened after both inputs
  // are in memory but before the long encode. Each step runs only if those before it went well.
  Status status = check_outputs({{"archive", argv[2]}}, {{"first stream", argv[0]}, {"second stream", argv[1]}});
  if (status.ok()) status = read_whole_file(argv[0], first);
  if (status.ok()) status = read_whole_file(argv[1], second);
  LabOutput out;
  if (status.ok()) status = out.open(argv[2]);
  if (!status.ok()) return report_failure(status);
  auto model = std::make_unique<BitPredictor>(widest_vector_path(), 0, lanes.count);
  ProgressHooks hooks("encoding", first.size() + second.size());
  // Declared outside the block, which ends the notice as soon as the coding is done and before the
  // commit.
  std::vector<uint8_t> archive;
  {
    const LaneNotice notice("quire-lab", hooks.progress(), *model, lanes.faults.lane_watch);
    archive = encode_streams(*model, first, second, hooks);
  }
  // The whole archive is built in memory, so nothing is committed unless the encode ran to its
  // end.
  status = out.commit(archive);
  return status.ok() ? 0 : report_failure(status);
}

// Arguments and paths are settled first, then the archive and both outputs are opened, then the
// decode runs, in one go or through stop_and_resume. The outputs are committed last, so a decode
// that failed commits neither.
int run_decode(int argc, char** argv) {
  uint32_t len1 = 0, len2 = 0, resume_at = 0;
  LabLanes lanes;
  if (Status s = take_threads_option(argc, argv, lanes); !s.ok()) return usage_error("decode", s);
  if (argc != 5 && !(argc == 7 && std::strcmp(argv[5], "--resume-at") == 0))
    return usage_error("decode", wrong_arguments(argc, argv, {"--resume-at"}));
  Status status = parse_length(argv[1], len1);
  if (status.ok()) status = parse_length(argv[2], len2);
  if (status.ok() && argc == 7) status = parse_length(argv[6], resume_at);
  // A check beyond the last would not be reached and the decode would run through without the stop
  // that was asked for. 0, the default, passes and means no stop.
  if (status.ok() && resume_at > checks_of(len1, len2))
    status = Status::usage("--resume-at " + std::to_string(resume_at) + ": the decode has only " +
                           std::to_string(checks_of(len1, len2)) + " checks");
  if (!status.ok()) return usage_error("decode", status);
  status = check_outputs({{"first output", argv[3]}, {"second output", argv[4]}}, {{"archive", argv[0]}});
  if (!status.ok()) return report_failure(status);
  File file = open_archive(argv[0], status);
  if (!file) return report_failure(status);
  // Opened before the long decode, so that an output that cannot be written fails at once.
  LabOutput outputs[2];
  for (int stream = 0; status.ok() && stream < 2; ++stream) status = outputs[stream].open(argv[3 + stream]);
  if (!status.ok()) return report_failure(status);
  auto model = std::make_unique<BitPredictor>(widest_vector_path(), 0, lanes.count);
  ArchiveReader archive(file.get());
  CollectingHooks hooks("decoding", uint64_t{len1} + len2);
  hooks.stop_at_check = resume_at;
  DecodeResult decoded;
  {
    const LaneNotice notice("quire-lab", hooks.progress(), *model, lanes.faults.lane_watch);
    decoded = decode_streams(*model, archive, len1, len2, hooks);
  }
  // Replaces both the model and `decoded`, so what follows judges the resumed decode just as it
  // would an unbroken one.
  if (decoded.stopped)
    status = stop_and_resume(model, archive, file.get(), hooks, len1, len2, lanes, checkpoint_near(argv[3]), decoded);
  if (!status.ok()) return report_failure(status);
  if (status = decode_outcome(decoded, archive, argv[0]); !status.ok()) return report_failure(status);
  // Bytes left over in the archive are worth a warning but change neither the streams nor the exit
  // code.
  if (const std::string warning = unread_bytes_warning(archive, argv[0]); !warning.empty())
    std::fprintf(stderr, "quire-lab: warning: %s\n", warning.c_str());
  // One after the other: if the second commit fails, the first has already been made.
  for (int stream = 0; status.ok() && stream < 2; ++stream) status = outputs[stream].commit(hooks.streams[stream]);
  return status.ok() ? 0 : report_failure(status);
}

// Runs the decode with a TracingPredictor in place of the model, so the trace is a side effect of
// decoding and the decoded bytes themselves are not kept.
int run_trace(int argc, char** argv) {
  uint32_t len1 = 0, len2 = 0;
  // Without --bits the limit is the largest 64-bit number, which two streams of 32-bit lengths
  // cannot reach.
  uint64_t max_bits = ~uint64_t{0};
  bool detail = false;
  if (argc < 3) return usage_error("trace");
  Status status = parse_length(argv[1], len1);
  if (status.ok()) status = parse_length(argv[2], len2);
  // A --bits with nothing after it fails the test for a value and is reported as an unknown
  // argument.
  for (int i = 3; status.ok() && i < argc; ++i) {
    if (std::strcmp(argv[i], "--detail") == 0) {
      detail = true;
    } else if (std::strcmp(argv[i], "--bits") == 0 && i + 1 < argc) {
      if (!parse_plain_number(argv[++i], 0, UINT64_MAX, max_bits))
        status = Status::usage(std::string("--bits takes a count from 0 to 18446744073709551615, not '") + argv[i] + "'");
    } else {
      status = Status::usage(std::string("unknown argument '") + argv[i] + "'");
    }
  }
  if (!status.ok()) return usage_error("trace", status);
  File file = open_archive(argv[0], status);
  if (!file) return report_failure(status);
  platform::set_standard_output_binary();  // the trace is data, compared byte for byte
  // Static because stdout goes on using the buffer after this function returns, until the program
  // ends. setvbuf must also come before the first output to the stream.
  static char out_buffer[1 << 20];
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  auto model = std::make_unique<BitPredictor>();
  ArchiveReader archive(file.get());
  TracingPredictor tracer(*model, max_bits, detail);
  DecodeResult decoded;
  // Done is the ordinary end of a trace with --bits. It leaves `decoded` as it was made above,
  // unless more was read past the archive's end than a sound one allows, when the result is
  // replaced by a truncation at the place reached.
  try {
    decoded = decode_streams(tracer, archive, len1, len2);
  } catch (const TracingPredictor::Done&) {
    // Cut short before the decode's own check: the bits traced must still come from the archive.
    if (archive.reads_past_end() > kAllowedReadsPastEnd)
      decoded = truncated_at(tracer.stream(), tracer.stream_bytes(), tracer.stream() == 0 ? len1 : len2);
  } catch (const TracingPredictor::WriteFailed& failed) {
    return report_failure(Status::io_error("cannot write to standard output: " +
                                           platform::SystemError::from_errno(failed.error).message()));
  }
  // Comes before the decode is judged, so a trace that could not be written in full is reported
  // ahead of a damaged archive.
  if (status = finish_standard_output(); !status.ok()) return report_failure(status);
  if (status = decode_outcome(decoded, archive, argv[0]); !status.ok()) return report_failure(status);
  return 0;
}

namespace {

// Decodes with the cost of every byte recorded, and sums the costs up.
CostMap decode_cost_map(std::FILE* file, const CostmapArgs& args, Status& outcome) {
  const uint64_t total = uint64_t{args.len1} + args.len2;
  auto model = std::make_unique<BitPredictor>(widest_vector_path(), 0, args.lanes.count);
  ArchiveReader archive(file);
  // Decoding goes through the recorder, which takes the model's place in decode_streams and has
  // one cost for each byte of the two streams.
  CostRecorder recorder(*model, total);
  CostHooks hooks(archive, args.len1, args.len2);
  {
    const LaneNotice notice("quire-lab", hooks.progress(), *model, args.lanes.faults.lane_watch);
    // A failure is just noted here and the summing goes on with what was decoded, so the caller
    // must look at `outcome` before it uses the map.
    outcome = decode_outcome(decode_streams(recorder, archive, args.len1, args.len2, hooks), archive, args.archive);
  }
  const WordExpander expander;
  const std::vector<uint8_t> kinds = second_stream_kinds(hooks.second, expander);
  // The byte kinds cover the second stream alone; len1 tells where in the recorded costs that
  // stream begins.
  CostMap map = summarize_costs(recorder.byte_costs(), args.len1, kinds,
                                args.window > 0 ? args.window : default_window_bytes(total));
  map.archive_bytes[0] = hooks.first_archive_bytes;
  // What the reader took after the join of the streams. The two shares add up to the bytes read,
  // which need not be the file's size, kept separately below.
  map.archive_bytes[1] = archive.bytes_read() - hooks.first_archive_bytes;
  map.archive_size = file_size(file);
  return map;
}

}  // namespace

int run_costmap(int argc, char** argv) {
  CostmapArgs args;
  if (Status s = parse_costmap_args(argc, argv, args); !s.ok()) {
    return usage_error("costmap", s);
  }
  Status status = check_outputs({{"chart", args.svg}}, {{"archive", args.archive}});
  if (!status.ok()) return report_failure(status);
  File file = open_archive(args.archive, status);
  if (!file) return report_failure(status);
  LabOutput out;
  if (status = out.open(args.svg); !status.ok()) return report_failure(status);
  // `status` is passed by reference and holds the decode's outcome afterwards; the map means
  // nothing until it has been tested.
  const CostMap map = decode_cost_map(file.get(), args, status);
  if (!status.ok()) return report_failure(status);
  // The summary keeps out of the chart's stream when the chart is standard output.
  if (goes_to_standard_output(args.svg)) print_cost_summary(stderr, map);
  else print_cost_summary(stdout, map);
  // Done before the chart is committed, so a summary that cannot be written leaves the chart
  // uncommitted too.
  if (status = finish_standard_output(); !status.ok()) return report_failure(status);
  const std::string svg = render_cost_svg(map);
  status = out.commit({reinterpret_cast<const uint8_t*>(svg.data()), svg.size()});
  return status.ok() ? 0 : report_failure(status);
}

namespace {

struct HeatmapArgs {
  const char* archive = nullptr;
  const char* page = nullptr;
  const char* costs = nullptr;    // --costs: where this run's costs go
  const char* against = nullptr;  // --against: another run's costs to compare with
  // The full document, unless --size puts a demo layout in its place.
  Layout layout = fixed_layout();
  LabLanes lanes;
};

// Options may stand anywhere among the two paths. Each takes the argument after it as its value,
// whatever that looks like, and a repeated option keeps its last value.
Status parse_heatmap_args(int argc, char** argv, HeatmapArgs& args) {
  if (Status s = take_threads_option(argc, argv, args.lanes); !s.ok()) return s;
  std::vector<const char*> positional;
  for (int i = 0; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--size" || a == "--costs" || a == "--against") {
      if (i + 1 == argc) return Status::usage(std::string(a) + " needs a value");
      const char* value = argv[++i];
      if (a == "--costs") {
        args.costs = value;
        continue;
      }
      if (a == "--against") {
        args.against = value;
        continue;
      }
      uint64_t size = 0;
      // The range is checked before the size is narrowed to 32 bits below.
      if (!parse_plain_number(value, kSmallestDemoDocument, fixed_layout().output_length, size))
        return Status::usage("--size takes a document length from " + std::to_string(kSmallestDemoDocument) +
                             " to " + std::to_string(fixed_layout().output_length) + ", as make-demo --size, not '" +
                             value + "'");
      args.layout = demo_layout(static_cast<uint32_t>(size));
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone '-' does not get here: it counts as a path, like the other positional arguments.
      return Status::usage("unknown argument '" + std::string(a) + "'");
    } else {
      positional.push_back(argv[i]);
    }
  }
  if (positional.size() > 2) return Status::usage(std::string("unexpected argument '") + positional[2] + "'");
  if (positional.size() < 2) return Status::usage("");
  args.archive = positional[0];
  args.page = positional[1];
  return {};
}

// A decode or restore that failed: the archive is not what the layout wants.
Status refused_archive(const Status& status) {
  return {status.code(), "the archive is truncated or damaged: " + status.message() +
                             "; an archive made by make-demo needs the --size it was made with"};
}

// A title as a line of the summary shows it: control bytes as '?'.
std::string printable(std::string title) {
  // The cast matters where char is signed: bytes from 128 up, as in UTF-8 titles, would be
  // negative and turn into '?'.
  for (char& c : title)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return title;
}

// The whole difference, and the articles where it is largest either way.
void print_against(std::FILE* out, const HeatMap& map) {
  // The caller must have seen that map.against is set. Its article_bits run parallel to
  // map.articles, article by article.
  const HeatAgainst& other = *map.against;
  // This run less the other, so a negative figure means cheaper here: 1000 bits here against 1200
  // there, over 4000 bytes, prints -200.0 and -0.0500.
  const double delta = map.document_bits - other.document_bits;
  std::fprintf(out, "against the other costs: %.1f bits there, %+.1f bits here (%+.4f bits/byte)\n",
               other.document_bits, delta,
               map.document_bytes > 0 ? delta / static_cast<double>(map.document_bytes) : 0.0);
  // Both searches start from article 0 and move on a strict difference, so the earliest of equals
  // is named. With no articles the loop does not run and nothing is looked up.
  size_t most = 0, least = 0;
  for (size_t i = 1; i < map.articles.size(); ++i) {
    const auto d = [&](size_t a) { return map.articles[a].bits - other.article_bits[a]; };
    if (d(i) > d(most)) most = i;
    if (d(i) < d(least)) least = i;
  }
  const auto line = [&](const char* what, size_t a) {
    const double d = map.articles[a].bits - other.article_bits[a];
    // Would print as 0.0, so an article that did not really change gets no line.
    if (std::abs(d) < 0.05) return;
    std::fprintf(out, "  %s on article %zu '%s': %+.1f bits here\n", what, a,
                 printable(map.articles[a].title).c_str(), d);
  };
  if (!map.articles.empty()) {
    line("loses most", most);
    line("wins most", least);
  }
}

void print_heat_summary(std::FILE* out, const HeatMap& map, const HeatPage& page) {
  // Bits whose text reaches no byte of the document are left out of the rate but stay in the total
  // printed beside it.
  const double placed = map.document_bits - map.unplaced_bits;
  const double per_byte = map.document_bytes > 0 ? placed / static_cast<double>(map.document_bytes) : 0.0;
  std::fprintf(out, "document: %llu bytes, %.1f bits (%.4f bits/byte of the placed text)\n",
               static_cast<unsigned long long>(map.document_bytes), map.document_bits, per_byte);
  if (map.unplaced_bits > 0.0005)
    std::fprintf(out, "  of them %.1f bits of coded bytes whose text reaches no byte of the document\n",
                 map.unplaced_bits);
  std::fprintf(out, "dictionary (first stream): %.1f bits\n", map.dictionary_bits);
  if (map.against) print_against(out, map);
  std::fprintf(out, "articles: %llu, the text of %llu in the page\npage: %llu bytes\n",
               static_cast<unsigned long long>(map.articles.size()), static_cast<unsigned long long>(page.texts),
               static_cast<unsigned long long>(page.html.size()));
}

// The paths of a heatmap run, checked against each other before any work.
Status check_heatmap_paths(const HeatmapArgs& args) {
  std::vector<NamedPath> outputs = {{"page", args.page}}, inputs = {{"archive", args.archive}};
  if (args.costs != nullptr) outputs.push_back({"costs file", args.costs});
  // Counted as an input, so a run whose --costs names the very file it compares with can be
  // refused.
  if (args.against != nullptr) inputs.push_back({"costs file compared with", args.against});
  return check_outputs(outputs, inputs);
}

}  // namespace

// What can be refused cheaply comes first: arguments, paths, the other costs file's header, the
// archive and the outputs. Then come the decode, the restoring of the document with a cost for
// each byte, the map and the page. The files are committed last, the costs before the page.
int run_heatmap(int argc, char** argv) {
  HeatmapArgs args;
  if (Status s = parse_heatmap_args(argc, argv, args); !s.ok()) return usage_error("heatmap", s);
  Status status = check_heatmap_paths(args);
  if (!status.ok()) return report_failure(status);
  const Layout& layout = args.layout;
  if (args.against != nullptr) {  // a file of another layout is refused before the long decode
    // Just the header is read and the layout compared, as the document's digest is not known
    // before the document is restored. The costs themselves are read further down.
    CostsFile header;
    if (status = read_costs_file(args.against, header, true); status.ok())
      status = check_same_document(header.header, args.against, layout);
    if (!status.ok()) return report_failure(status);
  }
  File file = open_archive(args.archive, status);
  if (!file) return report_failure(status);
  LabOutput out, costs_out;
  if (status = out.open(args.page); !status.ok()) return report_failure(status);
  // Opened before the decode like the page, so that a costs path that cannot be written does not
  // waste it.
  if (args.costs != nullptr && !(status = costs_out.open(args.costs)).ok()) return report_failure(status);
  auto model = std::make_unique<BitPredictor>(widest_vector_path(), 0, args.lanes.count);
  ArchiveReader archive(file.get());
  HeatRecorder recorder(*model, layout.second_stream_length);
  ProgressHooks hooks("decoding", uint64_t{layout.first_stream_length} + layout.second_stream_length);
  DecodeResult decoded;
  {
    const LaneNotice notice("quire-lab", hooks.progress(), *model, args.lanes.faults.lane_watch);
    decoded = decode_streams(recorder, archive, layout.first_stream_length, layout.second_stream_length, hooks);
  }
  // A failed read is reported as such, without the hint about --size that refused_archive adds to
  // a decode or restore that went wrong.
  if (archive.read_error()) return report_failure(decode_outcome(decoded, archive, args.archive));
  if (!decoded.status.ok()) return report_failure(refused_archive(decoded.status));
  std::string document;
  std::vector<float> costs;
  double unplaced = 0.0;
  HeatSymbols symbols;
  // An archive of another size can decode without complaint and fail just here, hence the same
  // hint as for the decode.
  if (status = restore_with_costs(layout, model, recorder, document, costs, unplaced, symbols); !status.ok())
    return report_failure(refused_archive(status));
  HeatMap map = make_heat_map(document, costs, recorder.first_stream_bits(), unplaced, std::move(symbols));
  Sha256Digest digest{};
  // Hashing the document is skipped when no costs file is written or compared; the digest then
  // stays zero and is not used.
  if (args.costs != nullptr || args.against != nullptr)
    digest = sha256({reinterpret_cast<const uint8_t*>(document.data()), document.size()});
  if (args.against != nullptr) {
    CostsFile other;
    // The second reading, now with the costs, and this time the digest must agree as well: two
    // documents can share a layout and still differ in text.
    if (status = read_costs_file(args.against, other); status.ok())
      status = check_same_document(other.header, args.against, layout, &digest);
    if (!status.ok()) return report_failure(status);
    add_against(map, std::move(other));
  }
  // After add_against, so that the page can show the comparison too.
  const HeatPage page = render_heat_page(map, document, costs);
  // The figures go beside the page: to standard error when the page takes standard output.
  std::FILE* summary = goes_to_standard_output(args.page) ? stderr : stdout;
  print_heat_summary(summary, map, page);
  // Just when the summary went there. If the page takes standard output, the page is still to be
  // written by the commit at the end.
  if (summary == stdout && !(status = finish_standard_output()).ok()) return report_failure(status);
  if (args.costs != nullptr) {
    // Carries the layout and the digest that a later --against run holds against its own document.
    const CostsHeader header{layout, digest, document.size(), map.document_bits, map.dictionary_bits,
                             map.unplaced_bits};
    if (status = costs_out.commit(encode_costs_file(header, costs)); !status.ok()) return report_failure(status);
  }
  // Last of all, so a failure in the summary or in the costs file leaves the page uncommitted.
  status = out.commit({reinterpret_cast<const uint8_t*>(page.html.data()), page.html.size()});
  return status.ok() ? 0 : report_failure(status);
}

}  // namespace quire
