#include "text/text_stages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dictionary/dictionary_builder.h"
#include "text/article_restorer.h"
#include "text/byte_remap.h"
#include "text/word_expander.h"

namespace quire {

namespace {

constexpr uint64_t kHistoryBytes = uint64_t{1} << 26;

StageStatus failure(std::string message) {
  StageStatus status;
  status.ok = false;
  status.message = std::move(message);
  return status;
}

// The streams and the expander's input must lie inside history, without wrapping.
bool check_text_layout(const Layout& layout, std::string& why) {
  const uint64_t second_start = layout.first_stream_length;
  const uint64_t second_end = second_start + layout.second_stream_length;
  const uint64_t input_end = uint64_t{layout.expander_input_start} + layout.expander_input_length;
  if (second_end > kHistoryBytes || layout.expander_input_start < second_start ||
      input_end > second_end) {
    why = "the text layout does not fit in the history";
    return false;
  }
  return true;
}

// Runs the expander over its input into `expansion`; false when it does not fit.
bool expand_words(WordExpander& expander, std::span<uint8_t> expansion, size_t& length) {
  length = 0;
  for (int byte = expander.next_output_byte(); byte >= 0; byte = expander.next_output_byte()) {
    if (length == expansion.size()) return false;
    expansion[length++] = static_cast<uint8_t>(byte);
  }
  return true;
}

}  // namespace

StageStatus rebuild_dictionary(const Layout& layout, const uint8_t* history,
                               std::vector<uint8_t>& dictionary_file) {
  dictionary_file.clear();
  const DictionarySections sections = DictionarySections::from_layout(layout);
  std::string why;
  if (layout.first_stream_length > kHistoryBytes || !sections.check(why)) {
    return failure(why.empty() ? "the first stream does not fit in the history" : why);
  }
  DictionaryBuilder builder(sections);
  dictionary_file = builder.build(history);
  return {};
}

bool write_dictionary_file(const char* path, const std::vector<uint8_t>& bytes, std::string& why) {
  // Never through a symlink and only into a plain file of its own: in a shared
  // directory anyone could plant a link to another user's file under this name.
  // O_NONBLOCK keeps a planted FIFO from blocking the open.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    why = errno == ELOOP ? "it is a symbolic link, which is not followed" : std::strerror(errno);
    return false;
  }
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    why = "it is not a regular file with a single link";
    ::close(fd);
    return false;
  }
  std::FILE* f = ftruncate(fd, 0) == 0 ? fdopen(fd, "wb") : nullptr;
  if (f == nullptr) {
    why = std::strerror(errno);
    ::close(fd);
    return false;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) {
    why = "write failed";
    return false;
  }
  return true;
}

StageStatus restore_text(const Layout& layout, uint8_t* history,
                         const std::vector<uint8_t>& dictionary_file,
                         std::span<uint8_t> expansion, std::span<uint8_t> output) {
  WordExpander expander;
  return restore_text(layout, history, dictionary_file, expansion, output, expander);
}

StageStatus restore_text(const Layout& layout, uint8_t* history,
                         const std::vector<uint8_t>& dictionary_file,
                         std::span<uint8_t> expansion, std::span<uint8_t> output,
                         WordExpander& expander) {
  std::string why;
  if (!check_text_layout(layout, why)) return failure(why);
  undo_byte_remap(history + layout.first_stream_length, layout.second_stream_length);

  if (!expander.load_dictionary(dictionary_file, why)) return failure(why);
  expander.set_input({history + layout.expander_input_start, layout.expander_input_length});
  size_t expanded = 0;
  if (!expand_words(expander, expansion, expanded)) {
    return failure("the expanded text does not fit in its buffer");
  }
  if (expander.corrupt()) {
    StageStatus status = failure("a word code names no word of the dictionary");
    status.corrupted = true;
    return status;
  }

  ArticleRestorer restorer(layout);
  size_t restored = 0;
  if (!restorer.restore(expansion.first(expanded), output, restored, why)) return failure(why);
  if (restored < layout.output_length) {
    return failure("the restored text has " + std::to_string(restored) + " bytes, fewer than the " +
                   std::to_string(layout.output_length) + " of the document");
  }
  return {};
}

}  // namespace quire
