#include "driver/decompressor.h"

#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "coding/archive_reader.h"
#include "driver/command_line.h"
#include "driver/output_file.h"
#include "driver/progress.h"
#include "driver/stream_codec.h"
#include "platform/file_identity.h"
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
  RunHooks(const Layout& layout, BitPredictor& model, Progress& progress, const char* working_file)
      : layout_(layout), model_(model), progress_(progress), working_file_(working_file) {}

  bool after_first_stream() {
    status_ = rebuild_dictionary(layout_, model_.history(), dictionary_);
    if (!status_.ok()) return false;
    if (working_file_ == nullptr) return true;
    if (const Status written = write_dictionary_file(working_file_, dictionary_); !written.ok())
      std::fprintf(stderr, "quire: warning: cannot write %s: %s\n", working_file_, written.message().c_str());
    return true;
  }
  void on_byte(int, int) { progress_.advance(++done_); }

  Status status_;
  std::vector<uint8_t> dictionary_;

 private:
  const Layout& layout_;
  BitPredictor& model_;
  Progress& progress_;
  const char* working_file_;
  uint64_t done_ = 0;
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

// Runs every phase up to the restored document, which it leaves in the
// model's output buffer. `working_file` may be null: then none is written.
Status produce_document(const Layout& layout, const std::string& archive_path, std::FILE* archive_file,
                        const char* working_file, BitPredictor& model, WordExpander* expander = nullptr) {
  ArchiveReader archive(archive_file);
  Progress progress;
  RunHooks hooks(layout, model, progress, working_file);
  progress.begin("decoding", uint64_t{layout.first_stream_length} + layout.second_stream_length, "B");
  const DecodeResult decoded =
      decode_streams(model, archive, layout.first_stream_length, layout.second_stream_length, hooks);
  progress.finish();
  if (archive.read_error()) return Status::io_error("error reading the archive '" + archive_path + "'");
  if (!decoded.status.ok()) return concerning(ran_out(archive_path, archive_file), decoded.status);
  if (!hooks.status_.ok()) return hooks.status_;
  if (const std::string warning = unread_bytes_warning(archive, archive_path); !warning.empty())
    std::fprintf(stderr, "quire: warning: %s\n", warning.c_str());
  if (expander != nullptr)
    return restore_text(layout, model.history(), hooks.dictionary_, model.expansion_buffer(), model.output_buffer(),
                        *expander);
  return restore_text(layout, model.history(), hooks.dictionary_, model.expansion_buffer(),
                      model.output_buffer());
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

int report_out_of_memory() {
  std::fprintf(stderr, "Out of memory\n");
  return kExitFailure;
}

}  // namespace

int restore_archive(const Layout& layout, const std::string& archive_path,
                    const std::string& output_path, int lanes) {
  try {
    // Nothing is created before the archive is open and known not to be OUTPUT.
    File archive = open_archive(archive_path);
    if (!archive) return kExitFailure;
    if (const Status apart = check_output_apart(archive_path, output_path); !apart.ok()) return report(apart);
    OutputFile output;
    if (const Status opened = output.open(output_path); !opened.ok())
      return report(concerning("cannot open output file '" + output_path + "': ", opened));
    const std::string cannot_write = "cannot write the output '" + output_path + "': ";
    if (const Status reserved = output.reserve(layout.output_length); !reserved.ok())
      return report(concerning(cannot_write, reserved));
    auto model = std::make_unique<BitPredictor>(widest_vector_path(), 0, lanes);
    const Status produced =
        produce_document(layout, archive_path, archive.get(), working_file_for(archive_path), *model);
    if (!produced.ok()) return report(produced);
    if (const Status written = output.commit(model->output_buffer().first(layout.output_length)); !written.ok())
      return report(concerning(cannot_write, written));
    return kExitOk;
  } catch (const std::bad_alloc&) {
    return report_out_of_memory();
  }
}

int test_archive(const Layout& layout, const std::string& archive_path, int lanes) {
  File archive = open_archive(archive_path);
  return archive ? test_archive(layout, archive_path, archive.get(), lanes) : kExitFailure;
}

int test_archive(const Layout& layout, const std::string& archive_name, std::FILE* archive, int lanes) {
  try {
    auto model = std::make_unique<BitPredictor>(widest_vector_path(), 0, lanes);
    return test_archive(layout, archive_name, archive, *model);
  } catch (const std::bad_alloc&) {
    return report_out_of_memory();
  }
}

int test_archive(const Layout& layout, const std::string& archive_name, std::FILE* archive, BitPredictor& model,
                 WordExpander* expander) {
  try {
    const Status produced = produce_document(layout, archive_name, archive, nullptr, model, expander);
    return produced.ok() ? kExitOk : report(produced);
  } catch (const std::bad_alloc&) {
    return report_out_of_memory();
  }
}

namespace {
int lanes_of(const Options& options) { return options.threads != 0 ? options.threads : default_lane_count(); }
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
      return test_archive(fixed_layout(), options.archive, lanes_of(options));
    case Command::kRestore:
      break;
  }
  return restore_archive(fixed_layout(), options.archive, options.output, lanes_of(options));
}

}  // namespace quire
