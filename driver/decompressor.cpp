#include "driver/decompressor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "coding/archive_reader.h"
#include "driver/progress.h"
#include "driver/stream_codec.h"
#include "predictor/bit_predictor.h"
#include "text/text_stages.h"

namespace quire {

namespace {

constexpr const char* kUsage = "usage: quire ARCHIVE OUTPUT\n";
constexpr const char* kVersion = "quire 1.0\n";
// A complete archive is never read more than this far past its end.
constexpr uint64_t kAllowedReadsPastEnd = 4;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_file(const std::string& path, const char* mode, const char* role) {
  File f(std::fopen(path.c_str(), mode));
  if (!f) std::fprintf(stderr, "quire: cannot open %s '%s': %s\n", role, path.c_str(), std::strerror(errno));
  return f;
}

// Rebuilds the dictionary between the streams and shows progress.
class RunHooks : public StreamHooks {
 public:
  RunHooks(const Layout& layout, BitPredictor& model, ArchiveReader& archive, Progress& progress)
      : layout_(layout), model_(model), archive_(archive), progress_(progress) {}

  // A truncated first stream makes the second one pointless: stop early.
  bool after_first_stream() {
    if (archive_.reads_past_end() > kAllowedReadsPastEnd) {
      truncated_ = true;
      return false;
    }
    status_ = rebuild_dictionary(layout_, model_.history(), dictionary_);
    if (!status_.ok) return false;
    std::string why;
    if (!write_dictionary_file(kDictionaryPath, dictionary_, why))
      std::fprintf(stderr, "quire: warning: cannot write %s: %s\n", kDictionaryPath, why.c_str());
    return true;
  }
  void on_byte(int, int) { progress_.advance(++done_); }

  bool truncated_ = false;
  StageStatus status_;
  std::vector<uint8_t> dictionary_;

 private:
  const Layout& layout_;
  BitPredictor& model_;
  ArchiveReader& archive_;
  Progress& progress_;
  uint64_t done_ = 0;
};

int report_truncated() {
  std::fprintf(stderr, "quire: the archive is truncated: it ends before both streams are decoded\n");
  return kExitFailure;
}

int run_phases(const Layout& layout, std::FILE* output, std::FILE* archive_file) {
  auto model = std::make_unique<BitPredictor>();
  ArchiveReader archive(archive_file);
  Progress progress;
  RunHooks hooks(layout, *model, archive, progress);
  progress.begin("decoding", uint64_t{layout.first_stream_length} + layout.second_stream_length, "B");
  decode_streams(*model, archive, layout.first_stream_length, layout.second_stream_length, hooks);
  progress.finish();
  if (archive.read_error()) {
    std::fprintf(stderr, "quire: error reading the archive: %s\n", std::strerror(errno));
    return kExitFailure;
  }
  if (hooks.truncated_ || archive.reads_past_end() > kAllowedReadsPastEnd) return report_truncated();
  if (!hooks.status_.ok) {
    std::fprintf(stderr, "quire: %s\n", hooks.status_.message.c_str());
    return kExitFailure;
  }
  const StageStatus restored = restore_text(layout, model->history(), hooks.dictionary_,
                                            model->expansion_buffer(), model->output_buffer());
  if (!restored.ok) {
    std::fprintf(stderr, "quire: %s\n", restored.message.c_str());
    return kExitFailure;
  }
  const std::span<uint8_t> document = model->output_buffer().first(layout.output_length);
  if (std::fwrite(document.data(), 1, document.size(), output) != document.size() ||
      std::fflush(output) != 0) {
    std::fprintf(stderr, "quire: cannot write the output: %s\n", std::strerror(errno));
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

int restore_archive(const Layout& layout, const std::string& archive_path,
                    const std::string& output_path) {
  try {
    // The output exists (empty) before the archive is opened.
    File output = open_file(output_path, "wb", "output file");
    if (!output) return kExitFailure;
    File archive = open_file(archive_path, "rb", "archive");
    if (!archive) return kExitFailure;
    const int code = run_phases(layout, output.get(), archive.get());
    if (std::fclose(output.release()) != 0 && code == kExitOk) {
      std::fprintf(stderr, "quire: cannot write the output: %s\n", std::strerror(errno));
      return kExitFailure;
    }
    return code;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "Out of memory\n");
    return kExitFailure;
  }
}

int quire_main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    std::fputs("Restores the document from ARCHIVE into OUTPUT; writes the dictionary working file "
               "temp_ZEPO_dict1.dic in the current directory.\n", stdout);
    return kExitOk;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs(kVersion, stdout);
    return kExitOk;
  }
  if (argc != 3 || argv[1][0] == '\0' || argv[2][0] == '\0') {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  return restore_archive(fixed_layout(), argv[1], argv[2]);
}

}  // namespace quire
