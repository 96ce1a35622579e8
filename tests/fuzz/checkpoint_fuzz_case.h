#pragma once
// One fuzz input through the checkpoint reader: a checkpoint of a small
// model, made once, with the input's edits, read into a model that then
// decodes on. Input byte 0 even: the rest is the whole file, as it stands.
// Odd: the rest is edits of the real checkpoint, five bytes each (a 32-bit
// offset, modulo the file's size, and a byte to XOR there; an offset of
// all ones cuts the file there instead), after which both hashes are
// recomputed so that the reader checks what lies past them. Shared by the
// libFuzzer target and the corpus replay test.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/checkpoint.h"
#include "driver/stream_codec.h"
#include "platform/special_files.h"
#include "predictor/bit_predictor.h"
#include "tests/tiny_case.h"

namespace quire {

// The model, the archive and the real checkpoint, 60 bytes into the second
// stream. Maps cut small: each input reads a few tens of MB.
struct CheckpointFuzzSetup {
  static constexpr size_t kMapCap = size_t{1} << 16;

  CheckpointFuzzSetup() : tiny(make_tiny_case("a tiny document, with some words to model for a while", 64, kMapCap)) {
    model = std::make_unique<BitPredictor>(widest_vector_path(), kMapCap);
    key.layout = tiny.layout;
    key.archive = {tiny.archive.size(), 7};
    key.geometry = model_geometry(*model);
    ArchiveReader reader(tiny.archive.data(), tiny.archive.size());
    ArithmeticDecoder<BitPredictor> decoder(*model, reader);
    decoder.start_stream();
    for (uint32_t i = 0; i < tiny.layout.first_stream_length; ++i) decoder.decode_byte();
    model->reset_mixer_weights();
    decoder.start_stream();
    for (int i = 0; i < 60; ++i) decoder.decode_byte();
    CheckpointContents contents;
    contents.point = {1, 60, decoder.registers(), reader.bytes_read(), reader.reads_past_end()};
    if (!CheckpointWriter().write(path(), key, contents, *model).ok()) std::abort();
    std::FILE* f = std::fopen(path(), "rb");
    if (f == nullptr) std::abort();
    for (int c; (c = std::fgetc(f)) != EOF;) checkpoint.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    std::remove(path());
  }
  static const char* path() { return "checkpoint-fuzz.tmp"; }

  TinyCase tiny;
  std::unique_ptr<BitPredictor> model;  // read into again and again: the reader must cope
  CheckpointKey key;
  std::vector<uint8_t> checkpoint;
};

inline std::vector<uint8_t> checkpoint_fuzz_file(const std::vector<uint8_t>& real, const uint8_t* data, size_t size) {
  if (size == 0 || data[0] % 2 == 0) return {data + (size == 0 ? 0 : 1), data + size};
  std::vector<uint8_t> file = real;
  for (size_t at = 1; at + 5 <= size && !file.empty(); at += 5) {
    uint32_t offset;
    std::memcpy(&offset, data + at, 4);
    if (offset == ~uint32_t{0}) {
      file.resize(data[at + 4] * file.size() / 256);
      continue;
    }
    file[offset % file.size()] ^= data[at + 4];
  }
  reseal_checkpoint(file);
  return file;
}

// A checkpoint the reader takes must decode on within the model's buffers
// (the sanitizers watch); one it refuses is only refused.
inline void run_checkpoint_case(CheckpointFuzzSetup& s, const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file = checkpoint_fuzz_file(s.checkpoint, data, size);
  std::FILE* f = platform::open_bytes(file.data(), file.size());
  if (f == nullptr) std::abort();
  CheckpointContents contents;
  const CheckpointRefusal refusal = read_checkpoint(f, file.size(), s.key, *s.model, contents);
  std::fclose(f);
  if (refusal != CheckpointRefusal::kNone) return;
  // A state taken in decodes on within its buffers, whatever its values.
  ArchiveReader reader(s.tiny.archive.data(), s.tiny.archive.size());
  if (!reader.resume_at(contents.point.archive_offset, contents.point.reads_past_end)) std::abort();
  ArithmeticDecoder<BitPredictor> decoder(*s.model, reader);
  decoder.resume(contents.point.registers);
  for (int i = 0; i < 8; ++i) decoder.decode_byte();
}

}  // namespace quire
