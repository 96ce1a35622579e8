#pragma once
// The text stages that turn the two decoded streams into the document:
// dictionary rebuild, byte remapping, word expansion, article restoration.
// Every stage treats the decoded bytes as untrusted: content that breaks the
// layout yields an error, never an access outside a buffer.
#include <cstdint>
#include <span>
#include <vector>

#include "format/layout.h"
#include "format/status.h"

namespace quire {

// Rebuilds the dictionary working file's bytes from history[1 .. first_stream_length - 1].
Status rebuild_dictionary(const Layout& layout, const uint8_t* history,
                          std::vector<uint8_t>& dictionary_file);

// Writes the working file, never through a symlink nor into anything but a
// regular file with a single link. A failed write (a full disk) says why and
// removes the part written.
Status write_dictionary_file(const char* path, const std::vector<uint8_t>& dictionary_file);

// Remaps the second stream in place in history, expands its words into
// `expansion` and restores the articles into `output` (first output_length
// bytes are the document on success). Fails when the text breaks its layout;
// with kCorrupted, and the expander's message, when a word code named no word.
Status restore_text(const Layout& layout, uint8_t* history, const std::vector<uint8_t>& dictionary_file,
                    std::span<uint8_t> expansion, std::span<uint8_t> output);

class WordExpander;
// The same with the caller's expander, whose tables are reused from call to call.
Status restore_text(const Layout& layout, uint8_t* history, const std::vector<uint8_t>& dictionary_file,
                    std::span<uint8_t> expansion, std::span<uint8_t> output,
                    WordExpander& expander);

class TextCostCarrier;
// The same, with `costs` told where every byte goes.
Status restore_text(const Layout& layout, uint8_t* history, const std::vector<uint8_t>& dictionary_file,
                    std::span<uint8_t> expansion, std::span<uint8_t> output,
                    WordExpander& expander, TextCostCarrier& costs);

inline constexpr const char* kDictionaryPath = "./temp_ZEPO_dict1.dic";

}  // namespace quire
