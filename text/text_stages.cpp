/*
 * Turns the decoded history into the document. rebuild_dictionary makes the dictionary image from
 * the first stream, and write_dictionary_file puts such an image on disk. The restore_text
 * overloads differ in who owns the expander and who observes; they share restore_observed, which
 * checks the layout, undoes the byte remapping, loads the dictionary, expands the words into a
 * scratch buffer and restores the articles from it. The remapping rewrites the second stream
 * inside history, so afterwards history no longer holds that stream as it was decoded.
 */
#include "text/text_stages.h"

#include "dictionary/dictionary_builder.h"
#include "platform/file_system.h"
#include "platform/plain_file.h"
#include "text/article_restorer.h"
#include "text/byte_remap.h"
#include "text/text_costs.h"
#include "text/word_expander.h"

namespace quire {

namespace {

// 2^26 is 67,108,864 bytes; the layout checks below measure against this figure, since history
// arrives as a bare pointer without a length.
constexpr uint64_t kHistoryBytes = uint64_t{1} << 26;

// The streams and the expander's input must lie inside history, without wrapping.
Status check_text_layout(const Layout& layout) {
  const uint64_t second_start = layout.first_stream_length;
  const uint64_t second_end = second_start + layout.second_stream_length;
  const uint64_t input_end = uint64_t{layout.expander_input_start} + layout.expander_input_length;
  // The expander's input must lie within the second stream, not just within history. With a first
  // stream of 100 bytes and a second of 50, an input of 46 bytes from 103 ends at 149 and passes;
  // one of 48 bytes ends at 151, past 150, and is refused.
  if (second_end > kHistoryBytes || layout.expander_input_start < second_start ||
      input_end > second_end) {
    return Status::invalid("the text layout does not fit in the history");
  }
  return {};
}

// Runs the expander over its input into `expansion`; false when it does not fit.
template <class Observer>
bool expand_words(WordExpander& expander, std::span<uint8_t> expansion, size_t& length, Observer& observer) {
  length = 0;
  for (int byte = expander.next_output_byte(observer); byte >= 0; byte = expander.next_output_byte(observer)) {
    // Tested before the write, so a text that fills the buffer exactly is accepted and one byte
    // more fails. On that failure the observer gets no expansion_done.
    if (length == expansion.size()) return false;
    expansion[length++] = static_cast<uint8_t>(byte);
  }
  observer.expansion_done();
  return true;
}

template <class Observer>
Status restore_observed(const Layout& layout, uint8_t* history, const std::vector<uint8_t>& dictionary_file,
                        std::span<uint8_t> expansion, std::span<uint8_t> output, WordExpander& expander,
                        Observer& observer) {
  if (Status s = check_text_layout(layout); !s.ok()) return s;
  // The first write to history, so the layout check has to come before it; the expander reads the
  // remapped bytes, so it has to come before the expansion.
  undo_byte_remap(history + layout.first_stream_length, layout.second_stream_length);

  if (Status s = expander.load_dictionary(dictionary_file); !s.ok()) return s;
  expander.set_input({history + layout.expander_input_start, layout.expander_input_length});
  size_t expanded = 0;
  if (!expand_words(expander, expansion, expanded, observer)) {
    return Status::invalid("the expanded text does not fit in its buffer");
  }
  // A code that names no word ends the expansion with an ordinary -1, so expand_words can return
  // true for it. The expander's status is what tells a text cut short from a complete one.
  if (expander.corrupt()) return expander.status();

  ArticleRestorer restorer(layout);
  size_t restored = 0;
  if (Status s = restorer.restore(expansion.first(expanded), output, restored, observer); !s.ok()) return s;
  if (restored < layout.output_length) {
    return Status::invalid("the restored text has " + std::to_string(restored) + " bytes, fewer than the " +
                           std::to_string(layout.output_length) + " of the document");
  }
  return {};
}

}  // namespace

Status rebuild_dictionary(const Layout& layout, const uint8_t* history,
                          std::vector<uint8_t>& dictionary_file) {
  // Cleared first, so each error return below leaves the caller an empty image and not the one
  // from an earlier call.
  dictionary_file.clear();
  if (layout.first_stream_length > kHistoryBytes) {
    return Status::invalid("the first stream does not fit in the history");
  }
  const DictionarySections sections = DictionarySections::from_layout(layout);
  if (Status s = sections.check(); !s.ok()) return s;
  DictionaryBuilder builder(sections);
  dictionary_file = builder.build(history);
  return {};
}

Status write_dictionary_file(const char* path, const std::vector<uint8_t>& bytes) {
  // Never through a symlink and only into a plain file of its own: in a shared
  // directory anyone could plant a link to another user's file under this name.
  platform::PlainFileRefusal refusal;
  platform::SystemError error;
  platform::NativeFile file = platform::open_plain_file(path, refusal, error);
  // The two refusals are tested before the system error, so that they keep their own messages.
  if (refusal == platform::PlainFileRefusal::kLink)
    return Status::io_error("it is a symbolic link, which is not followed");
  if (refusal == platform::PlainFileRefusal::kNotPlain)
    return Status::io_error("it is not a regular file with a single link");
  if (error) return Status::io_error(error.message());
  // Without the cut, an older and longer file would keep its tail behind the new bytes.
  if (const platform::SystemError cut = file.set_length(0)) return Status::io_error(cut.message());
  platform::SystemError failed = file.write_all(bytes);
  // Closing can be the first step to report a failed write, so its error counts too, but it does
  // not replace an earlier one from write_all.
  if (const platform::SystemError closed = file.close(); closed && !failed) failed = closed;
  if (!failed) return {};
  // A part of the file is no working file: none is left.
  platform::remove_file(path);
  return Status::io_error(failed.message());
}

Status restore_text(const Layout& layout, uint8_t* history, const std::vector<uint8_t>& dictionary_file,
                    std::span<uint8_t> expansion, std::span<uint8_t> output) {
  WordExpander expander;
  return restore_text(layout, history, dictionary_file, expansion, output, expander);
}

Status restore_text(const Layout& layout, uint8_t* history, const std::vector<uint8_t>& dictionary_file,
                    std::span<uint8_t> expansion, std::span<uint8_t> output, WordExpander& expander) {
  NullTextObserver none;
  return restore_observed(layout, history, dictionary_file, expansion, output, expander, none);
}

Status restore_text(const Layout& layout, uint8_t* history, const std::vector<uint8_t>& dictionary_file,
                    std::span<uint8_t> expansion, std::span<uint8_t> output, WordExpander& expander,
                    TextCostCarrier& costs) {
  return restore_observed(layout, history, dictionary_file, expansion, output, expander, costs);
}

}  // namespace quire
