/*
 * Saves the state of a half-finished decode to one file and reads it back, so that a later run can
 * go on from there. The model's visit_state drives it all: one walk, in one order, is used to hash
 * the geometry, count the bytes, write them and read them in again. On writing, the body's size is
 * counted first, then header, body and closing hash go to a temporary file that stays pending
 * until commit() renames it into place. On reading, the header is checked before the model is
 * touched, and one running hash goes on from the header through the body to the value stored at
 * the end. Beside this, the code picks the checkpoint's path and ties a checkpoint to its archive
 * by size and hash.
 */
#include "driver/checkpoint.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#define XXH_INLINE_ALL
#include "xxhash.h"

#include "driver/interrupt_cleanup.h"
#include "driver/output_file.h"
#include "driver/sibling_path.h"
#include "driver/stream_codec.h"
#include "platform/file_system.h"
#include "platform/interrupts.h"
#include "platform/stdio_file.h"
#include "platform/users.h"
#include "predictor/bit_predictor.h"

namespace quire {

namespace {

constexpr char kTag[8] = {'Q', 'U', 'I', 'R', 'E', 'C', 'K', 'P'};
constexpr uint8_t kFormatVersion = 1;
// The fields are copied as they lie in memory, so a reader compares this with its own value and
// refuses a file of the other order rather than swap bytes.
constexpr uint8_t kByteOrder = std::endian::native == std::endian::little ? 1 : 2;
// Tag, version, byte order, pointer and int sizes, four zero bytes.
constexpr size_t kPrefixBytes = 16;
// The writer cuts the name to this length and the reader refuses a longer one, so the two must
// share the limit.
constexpr size_t kLongestName = 4096;
// Zero runs of blocks are found in pages of this size.
constexpr size_t kPage = 4096;
// Ends the list of runs of a block. No run can begin at this offset, because a run begins within
// its block.
constexpr uint64_t kEndOfRuns = ~uint64_t{0};
constexpr size_t kBufferBytes = size_t{1} << 20;

// A running hash. Taking value() does not end it: more can be added afterwards, which check_header
// relies on when it compares the header's hash midway and then goes on.
struct Hash {
  Hash() { XXH3_64bits_reset(&state); }
  void add(const void* data, size_t size) { XXH3_64bits_update(&state, data, size); }
  uint64_t value() const { return XXH3_64bits_digest(&state); }
  XXH3_state_t state;
};

// ORs all words together and tests once at the end. The memcpy lets p have any alignment.
bool zero_page(const uint8_t* p, size_t size) {
  uint64_t any = 0;
  for (size_t i = 0; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    any |= word;
  }
  // The bytes after the last whole word: with size 4093 the loop above covers 0 to 4087 and this
  // one 4088 to 4092.
  for (size_t i = size & ~size_t{7}; i < size; ++i) any |= p[i];
  return any == 0;
}

// Calls f(offset, length) for every run of non-zero pages of a block, in order.
template <class F>
void for_each_nonzero_run(const uint8_t* data, size_t size, F&& f) {
  size_t at = 0;
  while (at < size) {
    while (at < size && zero_page(data + at, std::min(kPage, size - at))) at += kPage;
    if (at >= size) break;
    size_t end = at;
    while (end < size && !zero_page(data + end, std::min(kPage, size - end))) end += kPage;
    // The last page may be short, so the page steps can overshoot. In a block of 10000 bytes whose
    // first page alone is zero, end reaches 12288 and is cut to 10000, giving f(4096, 5904).
    end = std::min(end, size);
    f(at, end - at);
    at = end;
  }
}

// Zeros [from, to) of a block where it is not zero already (a fresh model's
// untouched pages stay untouched).
void clear_range(uint8_t* data, size_t from, size_t to) {
  // Pages are counted from `from`, not from the block's start, so the range may begin and end
  // anywhere.
  for (size_t at = from; at < to; at += kPage) {
    const size_t n = std::min(kPage, to - at);
    if (!zero_page(data + at, n)) std::memset(data + at, 0, n);
  }
}

// The sizes of all that the walk visits.
class GeometryVisitor : public StateVisitor {
 public:
  void bytes(void*, size_t size) override { note(0, size); }
  void zeroed_bytes(void*, size_t size) override { note(1, size); }
  uint64_t value() const { return hash_.value(); }

 private:
  // The kind keeps a plain piece and a zero-run block of equal size apart, since the two are
  // stored differently. Contents are not hashed, so the value does not depend on how far a model
  // has decoded.
  void note(uint64_t kind, uint64_t size) {
    const uint64_t item[2] = {kind, size};
    hash_.add(item, sizeof item);
  }
  Hash hash_;
};

// The bytes the walk writes.
class SizeVisitor : public StateVisitor {
 public:
  void bytes(void*, size_t size) override { total += size; }
  void zeroed_bytes(void* data, size_t size) override {
    // Must count just what WriteVisitor::zeroed_bytes writes: offset and length (16 bytes) before
    // each run, and the end mark (8) after the last. A block of 12288 bytes with only its second
    // page non-zero takes 16 + 4096 + 8 = 4120.
    for_each_nonzero_run(static_cast<const uint8_t*>(data), size,
                         [&](size_t, size_t length) { total += 16 + length; });
    total += 8;
  }
  uint64_t total = 0;
};

// Writes what it is given, small pieces through the buffer, blocks straight
// from the model's memory.
class WriteVisitor : public StateVisitor {
 public:
  // The buffer is borrowed and only cleared, so its capacity lasts from one checkpoint to the
  // next; that capacity also decides which pieces are written directly.
  WriteVisitor(platform::NativeFile& file, std::vector<uint8_t>& buffer, Hash& hash, uint64_t crash_after)
      : file_(file), buffer_(buffer), hash_(hash), crash_after_(crash_after) {
    buffer_.clear();
  }

  void bytes(void* data, size_t size) override {
    if (error_ || crashed_) return;
    const auto* p = static_cast<const uint8_t*>(data);
    // Hashed in the order given, before buffering, so the hash does not depend on how the pieces
    // are grouped into writes.
    hash_.add(p, size);
    // Pieces go in only while they fit, so the buffer never reallocates. With capacity 1048576 and
    // 1000000 bytes held, a piece of 60000 exceeds the 48576 left: the buffer is flushed and the
    // piece then starts it anew.
    if (size <= buffer_.capacity() - buffer_.size()) {
      buffer_.insert(buffer_.end(), p, p + size);
      return;
    }
    // What is buffered must reach the file before a large piece is written past the buffer, or the
    // order would be lost.
    flush();
    if (size < buffer_.capacity()) {
      buffer_.insert(buffer_.end(), p, p + size);
    } else {
      put(p, size);
    }
  }
  void zeroed_bytes(void* data, size_t size) override {
    auto* block = static_cast<uint8_t*>(data);
    for_each_nonzero_run(block, size, [&](size_t offset, size_t length) {
      // Offset and length go through bytes() too, so the closing hash covers them as well as the
      // data.
      uint64_t run[2] = {offset, length};
      bytes(run, sizeof run);
      bytes(block + offset, length);
    });
    uint64_t end = kEndOfRuns;
    bytes(&end, sizeof end);
  }
  // Writes what the buffer holds.
  void flush() {
    if (!buffer_.empty()) put(buffer_.data(), buffer_.size());
    buffer_.clear();
  }
  const platform::SystemError& error() const { return error_; }
  bool crashed() const { return crashed_; }

 private:
  void put(const uint8_t* p, size_t size) {
    if (error_ || crashed_) return;
    // With crash_after_ 100 and 90 bytes written, a piece of 30 is cut to 10 and the writer then
    // ignores all that follows. The subtraction cannot wrap: written_ stays below the limit until
    // crashed_ is set.
    if (crash_after_ != 0 && written_ + size >= crash_after_) {
      size = static_cast<size_t>(crash_after_ - written_);
      crashed_ = true;
    }
    // Keeps the first error, as later calls return before they get here.
    error_ = file_.write_all({p, size});
    written_ += size;
  }

  platform::NativeFile& file_;
  std::vector<uint8_t>& buffer_;
  Hash& hash_;
  uint64_t crash_after_;
  uint64_t written_ = 0;
  platform::SystemError error_;
  bool crashed_ = false;
};

// Reads into the model, hashing as it goes; the first fault stops it.
class ReadVisitor : public StateVisitor {
 public:
  ReadVisitor(std::FILE* file, Hash& hash) : file_(file), hash_(hash) {}

  // Fills the model's memory before anything is known of the data's worth; the hash is compared
  // only after the whole walk. After a refusal, further calls of the walk do nothing.
  void bytes(void* data, size_t size) override {
    if (refusal_ != CheckpointRefusal::kNone) return;
    if (std::fread(data, 1, size, file_) != size) {
      refusal_ = CheckpointRefusal::kCutShort;
      return;
    }
    hash_.add(data, size);
  }
  // Rebuilds a block from its runs and zeros the gaps between them. `done` is the end of the last
  // run, and everything before it is settled.
  void zeroed_bytes(void* data, size_t size) override {
    auto* block = static_cast<uint8_t*>(data);
    uint64_t done = 0;
    while (refusal_ == CheckpointRefusal::kNone) {
      uint64_t offset = 0;
      bytes(&offset, sizeof offset);
      if (offset == kEndOfRuns || refusal_ != CheckpointRefusal::kNone) break;
      uint64_t length = 0;
      bytes(&length, sizeof length);
      // Runs must be in order, not overlap, not be empty and lie within the block. Comparing
      // length with size - offset avoids a sum that could overflow: in a block of 12288, offset
      // 8192 with length 8192 fails as 8192 > 4096. If reading the length failed, refuse() keeps
      // that earlier reason.
      if (offset < done || length == 0 || offset > size || length > size - offset) refuse();
      if (refusal_ != CheckpointRefusal::kNone) return;
      // The file does not store zero pages, so the gap before a run has to be cleared here.
      clear_range(block, static_cast<size_t>(done), static_cast<size_t>(offset));
      bytes(block + offset, static_cast<size_t>(length));
      done = offset + length;
    }
    // After the end mark, the rest of the block is a gap too; a block without runs is cleared
    // whole.
    if (refusal_ == CheckpointRefusal::kNone) clear_range(block, static_cast<size_t>(done), size);
  }
  // The walk can refuse a value it has been given. The first reason stands, so a file cut short is
  // not reported as damaged.
  void refuse() override {
    if (refusal_ == CheckpointRefusal::kNone) refusal_ = CheckpointRefusal::kDamaged;
  }
  CheckpointRefusal refusal() const { return refusal_; }

 private:
  std::FILE* file_;
  Hash& hash_;
  CheckpointRefusal refusal_ = CheckpointRefusal::kNone;
};

// The header's fields after the prefix, in the native byte order.
struct HeaderFields {
  // The length of the whole file, both hashes included. The reader compares it with the real
  // length before it reads the body.
  uint64_t file_size = 0;
  uint64_t archive_size = 0, archive_hash = 0;
  uint64_t geometry = 0;
  uint32_t layout[11] = {};
  uint32_t stream = 0, decoded = 0;
  uint32_t low = 0, high = 0, code = 0;
  uint64_t archive_offset = 0, reads_past_end = 0;
  uint32_t name_length = 0;

  // Every field in order, for writing and reading alike.
  template <class F>
  void each(F&& f) {
    // This order is the file's format. Passing the fields one by one keeps the struct's padding
    // out of the file; a field added here must be counted in header_field_bytes() as well.
    for (uint64_t* v : {&file_size, &archive_size, &archive_hash, &geometry}) f(*v);
    for (uint32_t& v : layout) f(v);
    for (uint32_t* v : {&stream, &decoded, &low, &high, &code}) f(*v);
    for (uint64_t* v : {&archive_offset, &reads_past_end}) f(*v);
    f(name_length);
  }
};

// The sum of the sizes that each() passes: 32 + 44 + 20 + 16 + 4 = 116. The name thus starts at
// byte 16 + 116 = 132.
constexpr size_t header_field_bytes() {
  return 4 * 8 + 11 * 4 + 5 * 4 + 2 * 8 + 4;
}

// Fixes the order of the layout's words for writing and for comparing; both sides call this, so
// they cannot drift apart.
void layout_words(const Layout& l, uint32_t (&w)[11]) {
  const uint32_t words[11] = {l.first_stream_length, l.second_stream_length, l.expander_input_start,
                              l.expander_input_length, l.main_line_count, l.tail_start,
                              l.output_length, l.head_section_end, l.word_section_start,
                              l.word_section_end, l.last_line_length};
  std::copy(std::begin(words), std::end(words), std::begin(w));
}

// Lays out prefix, fields, name and the hash of these three. A name of 10 bytes gives 16 + 116 +
// 10 + 8 = 150 bytes, of which the hash covers the first 142.
std::vector<uint8_t> header_bytes(HeaderFields fields, const std::string& name) {
  std::vector<uint8_t> h(kPrefixBytes + header_field_bytes() + name.size() + 8, 0);
  std::memcpy(h.data(), kTag, sizeof kTag);
  h[8] = kFormatVersion;
  h[9] = kByteOrder;
  h[10] = static_cast<uint8_t>(sizeof(void*));
  h[11] = static_cast<uint8_t>(sizeof(int));
  size_t at = kPrefixBytes;
  const auto put = [&](const void* p, size_t n) {
    std::memcpy(h.data() + at, p, n);
    at += n;
  };
  fields.each([&](auto& v) { put(&v, sizeof v); });
  put(name.data(), name.size());
  const uint64_t own = XXH3_64bits(h.data(), at);
  put(&own, sizeof own);
  return h;
}

// The header's checks, in the order a reader can tell them apart.
CheckpointRefusal check_header(std::FILE* file, uint64_t size, const CheckpointKey& key, HeaderFields& fields,
                               std::string& name, Hash& hash) {
  uint8_t prefix[kPrefixBytes] = {};
  const size_t got = std::fread(prefix, 1, std::min<uint64_t>(size, kPrefixBytes), file);
  // Decided as soon as the tag's 8 bytes are there: a foreign file of 10 bytes is no checkpoint,
  // while one of 5 bytes counts as cut short.
  if (got >= sizeof kTag && std::memcmp(prefix, kTag, sizeof kTag) != 0) return CheckpointRefusal::kNotACheckpoint;
  if (got < kPrefixBytes) return CheckpointRefusal::kCutShort;
  // These are single bytes, readable on any machine. They must be checked before the fields, whose
  // meaning depends on byte order.
  if (prefix[8] != kFormatVersion) return CheckpointRefusal::kOtherVersion;
  if (prefix[9] != kByteOrder) return CheckpointRefusal::kOtherByteOrder;
  if (prefix[10] != sizeof(void*) || prefix[11] != sizeof(int)) return CheckpointRefusal::kOtherWordSize;
  uint8_t raw[header_field_bytes()];
  if (std::fread(raw, 1, sizeof raw, file) != sizeof raw) return CheckpointRefusal::kCutShort;
  size_t at = 0;
  fields.each([&](auto& v) {
    std::memcpy(&v, raw + at, sizeof v);
    at += sizeof v;
  });
  // The header's hash is not checked yet, so the length is bounded before it sizes an allocation.
  if (fields.name_length > kLongestName) return CheckpointRefusal::kDamaged;
  name.assign(fields.name_length, '\0');
  uint64_t own = 0;
  if (std::fread(name.data(), 1, name.size(), file) != name.size() || std::fread(&own, 1, sizeof own, file) != sizeof own)
    return CheckpointRefusal::kCutShort;
  hash.add(prefix, sizeof prefix);
  hash.add(raw, sizeof raw);
  hash.add(name.data(), name.size());
  if (own != hash.value()) return CheckpointRefusal::kDamaged;
  // The header's hash is itself part of what the closing hash covers, as the writer passes the
  // whole header through its own hash.
  hash.add(&own, sizeof own);
  // Compared after the header's hash, so that file_size is known to be as written: a shorter file
  // was cut, a longer one has something added.
  if (size < fields.file_size) return CheckpointRefusal::kCutShort;
  if (size > fields.file_size) return CheckpointRefusal::kDamaged;
  if (fields.archive_size != key.archive.size || fields.archive_hash != key.archive.hash)
    return CheckpointRefusal::kOtherArchive;
  uint32_t layout[11];
  layout_words(key.layout, layout);
  if (fields.geometry != key.geometry || !std::equal(std::begin(layout), std::end(layout), std::begin(fields.layout)))
    return CheckpointRefusal::kOtherGeometry;
  const uint32_t length = fields.stream == 0 ? key.layout.first_stream_length : key.layout.second_stream_length;
  const uint64_t streams = uint64_t{key.layout.first_stream_length} + key.layout.second_stream_length;
  // At the end of the decode, both streams must fit the model's history, because read_checkpoint
  // reads them into it. Otherwise the point lies strictly inside stream 0 or 1: for a length of
  // 500, decoded may be 1 to 499.
  const bool decoded = fields.stream == kStreamsDecoded
                           ? fields.decoded == 0 && streams <= BitPredictor::kHistorySize
                           : fields.stream <= 1 && fields.decoded != 0 && fields.decoded < length;
  if (!decoded || fields.archive_offset > key.archive.size || fields.reads_past_end > kAllowedReadsPastEnd)
    return CheckpointRefusal::kDamaged;
  return CheckpointRefusal::kNone;
}

// The final name component of a path.
std::string last_component(const std::string& path) {
  // A path without a separator is returned whole; one that ends in a separator gives an empty
  // name.
  const size_t slash = path.find_last_of(platform::kPathSeparators);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<ArchiveIdentity> identify_archive(std::FILE* archive) {
  const int64_t size = platform::regular_file_size(archive);
  if (size < 0 || !platform::seek_stdio_file(archive, 0)) return std::nullopt;
  Hash hash;
  std::vector<uint8_t> buffer(1 << 16);
  uint64_t total = 0;
  for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), archive)) > 0; total += n) hash.add(buffer.data(), n);
  // The bytes read must match the size asked for at the start, so a file that shrank or grew
  // meanwhile gets no identity.
  const bool whole = !std::ferror(archive) && total == static_cast<uint64_t>(size);
  // The seek stands first in the condition so that the archive is put back at its start even when
  // reading it failed.
  if (!platform::seek_stdio_file(archive, 0) || !whole) return std::nullopt;
  return ArchiveIdentity{total, hash.value()};
}

namespace {

std::string checkpoint_suffix(const std::string& output_path) {
  return output_path.empty() ? ".quire-test-checkpoint" : ".quire-checkpoint";
}

}  // namespace

std::string checkpoint_path(const std::string& archive_path, const std::string& output_path) {
  return run_file_path(archive_path, output_path, checkpoint_suffix(output_path));
}

std::string own_checkpoint_path(const std::string& archive_path, const std::string& output_path) {
  return run_file_path(archive_path, output_path,
                       checkpoint_suffix(output_path) + "-uid" + std::to_string(platform::user_id()));
}

std::string chosen_checkpoint_path(const std::string& archive_path, const std::string& output_path,
                                   std::string& note) {
  const std::string usual = checkpoint_path(archive_path, output_path);
  const std::string own = own_checkpoint_path(archive_path, output_path);
  const std::optional<uint32_t> owner = platform::owner_id(usual);
  // Another user's file is no obstacle as long as this run can replace it; then the usual path is
  // kept.
  if (owner && *owner != platform::user_id() && !platform::may_replace(usual)) {
    const std::string name = platform::user_name(*owner);
    note = "the checkpoint '" + usual + "' belongs to another user, " + (name.empty() ? "" : name + " ") + "(uid " +
           std::to_string(*owner) + "), and cannot be replaced here; this run keeps its own in '" + own + "'";
    return own;
  }
  // The own path is chosen only when no owner is found for the usual one and the own file is
  // there. If both exist, the usual one wins.
  return !owner && platform::name_exists(own) ? own : usual;
}

std::vector<std::string> checkpoint_temporary_patterns(const std::string& archive_path,
                                                       const std::string& output_path) {
  std::vector<std::string> outputs = {output_path};
  // Restores into "-" and tests keep theirs side by side under one lock file.
  if (output_path.empty() || checkpoint_path(archive_path, output_path) == checkpoint_path(archive_path, "-"))
    outputs = {"-", ""};
  // Two paths for each output: a run into a regular file gives two patterns, one in the working
  // directory four. The suffix must match the one write_body gives its temporary files, or
  // leftovers would not be found.
  std::vector<std::string> patterns;
  for (const std::string& output : outputs)
    for (const std::string& path : {checkpoint_path(archive_path, output), own_checkpoint_path(archive_path, output)})
      patterns.push_back(sibling_path(path, ".XXXXXX", ""));
  return patterns;
}

uint64_t model_geometry(BitPredictor& model) {
  GeometryVisitor v;
  model.visit_state(v);
  return v.value();
}

const char* refusal_reason(CheckpointRefusal refusal) {
  switch (refusal) {
    case CheckpointRefusal::kNone: return "it is good";
    case CheckpointRefusal::kUnreadable: return "it cannot be read";
    case CheckpointRefusal::kCutShort: return "it is cut short";
    case CheckpointRefusal::kDamaged: return "it is damaged";
    case CheckpointRefusal::kNotACheckpoint: return "it is no checkpoint of quire";
    case CheckpointRefusal::kOtherVersion: return "it is of another version of the checkpoint format";
    case CheckpointRefusal::kOtherByteOrder: return "it was written on a machine of the other byte order";
    case CheckpointRefusal::kOtherWordSize: return "it was written on a machine of another word size";
    case CheckpointRefusal::kOtherArchive: return "it belongs to another archive";
    case CheckpointRefusal::kOtherGeometry: return "it belongs to another model geometry";
    case CheckpointRefusal::kLink: return "it is a symbolic link";
    case CheckpointRefusal::kNotRegular: return "it is not a regular file";
    case CheckpointRefusal::kOtherOwner: return "it belongs to another user";
    case CheckpointRefusal::kWritableByOthers: return "others may write to it";
  }
  // Reached only by a value that no case names, as every enumerator returns above.
  return "it is damaged";
}

// `contents` is set only when all checks have passed, whereas the model is overwritten from the
// first byte of the body on.
CheckpointRefusal read_checkpoint(std::FILE* file, uint64_t size, const CheckpointKey& key, BitPredictor& model,
                                  CheckpointContents& contents) {
  Hash hash;
  HeaderFields fields;
  std::string name;
  if (const CheckpointRefusal r = check_header(file, size, key, fields, name, hash); r != CheckpointRefusal::kNone)
    return r;
  ReadVisitor reader(file, hash);
  const bool streams = fields.stream == kStreamsDecoded;
  if (streams) {
    // check_header has already made sure that the two streams together are no longer than the
    // history.
    reader.bytes(model.history(), static_cast<size_t>(uint64_t{key.layout.first_stream_length} +
                                                      key.layout.second_stream_length));
  } else {
    model.visit_state(reader);
  }
  if (reader.refusal() != CheckpointRefusal::kNone) return reader.refusal();
  uint64_t stored = 0;
  // Read directly and not through the reader, since the closing hash does not cover itself.
  if (std::fread(&stored, 1, sizeof stored, file) != sizeof stored) return CheckpointRefusal::kCutShort;
  if (stored != hash.value() || std::fgetc(file) != EOF) return CheckpointRefusal::kDamaged;
  // Where the decode stands must be where the model stands.
  const uint64_t position = fields.stream == 0 ? fields.decoded : uint64_t{key.layout.first_stream_length} + fields.decoded;
  if (!streams && (model.history_pos() != position || model.state().bit_index != 0)) return CheckpointRefusal::kDamaged;
  contents.point = {static_cast<int>(fields.stream), fields.decoded, {fields.low, fields.high, fields.code},
                    fields.archive_offset, fields.reads_past_end};
  contents.output_temporary = name;
  return CheckpointRefusal::kNone;
}

CheckpointRefusal read_checkpoint(const std::string& path, const CheckpointKey& key, BitPredictor& model,
                                  CheckpointContents& contents, std::string& detail) {
  platform::SystemError error;
  platform::OwnFileRefusal refused = platform::OwnFileRefusal::kNone;
  // May hold null after a refusal; each refusal returns from the switch below before the file is
  // used.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(platform::open_own_file(path, refused, error), std::fclose);
  switch (refused) {
    case platform::OwnFileRefusal::kNone: break;
    case platform::OwnFileRefusal::kCannotOpen: detail = error.message(); return CheckpointRefusal::kUnreadable;
    case platform::OwnFileRefusal::kLink: return CheckpointRefusal::kLink;
    case platform::OwnFileRefusal::kNotRegular: return CheckpointRefusal::kNotRegular;
    case platform::OwnFileRefusal::kOtherOwner: return CheckpointRefusal::kOtherOwner;
    case platform::OwnFileRefusal::kWritableByOthers: return CheckpointRefusal::kWritableByOthers;
  }
  const int64_t size = platform::regular_file_size(file.get());
  if (size < 0) return CheckpointRefusal::kNotRegular;
  return read_checkpoint(file.get(), static_cast<uint64_t>(size), key, model, contents);
}

CheckpointRefusal check_code_register(std::FILE* archive, const DecodePoint& point) {
  if (point.stream == kStreamsDecoded) return CheckpointRefusal::kNone;  // no decode goes on from it
  const uint64_t reads = point.archive_offset + point.reads_past_end;
  // Fewer than four reads cannot have filled the register, and the subtraction below would wrap.
  if (reads < 4) return CheckpointRefusal::kDamaged;
  const uint64_t first = reads - 4;  // of the four bytes last read
  uint8_t bytes[4] = {255, 255, 255, 255};
  if (first < point.archive_offset) {
    // With archive_offset 1000 and 2 reads past the end, there were 1002 reads, the last four from
    // 998 on: two bytes come from the archive and two stay 255. With 5 reads past the end, first
    // is 1001 and nothing is read.
    const size_t in_archive = static_cast<size_t>(std::min<uint64_t>(4, point.archive_offset - first));
    const bool read = platform::seek_stdio_file(archive, static_cast<int64_t>(first)) &&
                      std::fread(bytes, 1, in_archive, archive) == in_archive;
    // A decode that starts afresh reads the archive from its start.
    if (!platform::seek_stdio_file(archive, 0) || !read) return CheckpointRefusal::kDamaged;
  }
  // The byte read first is the highest: 0x12, 0x34, 0x56, 0x78 give 0x12345678.
  const uint32_t code = uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
  return code == point.registers.code ? CheckpointRefusal::kNone : CheckpointRefusal::kDamaged;
}

void reseal_checkpoint(std::vector<uint8_t>& bytes) {
  // The name's length is the last field, at 16 + 116 - 4 = 128.
  constexpr size_t kNameLengthAt = kPrefixBytes + header_field_bytes() - 4;
  if (bytes.size() < kPrefixBytes + header_field_bytes()) return;
  uint32_t name_length = 0;
  std::memcpy(&name_length, bytes.data() + kNameLengthAt, sizeof name_length);
  const size_t own_at = kPrefixBytes + header_field_bytes() + name_length;
  // After the name there must be room for both hashes, 8 bytes each.
  if (name_length > kLongestName || bytes.size() < own_at + 16) return;
  // The header's hash has to be renewed first, as the whole file's hash covers it. The file_size
  // field is left alone, so a changed length is still noticed unless the edit adjusts the field
  // too.
  const uint64_t own = XXH3_64bits(bytes.data(), own_at);
  std::memcpy(bytes.data() + own_at, &own, sizeof own);
  const uint64_t all = XXH3_64bits(bytes.data(), bytes.size() - 8);
  std::memcpy(bytes.data() + bytes.size() - 8, &all, sizeof all);
}

CheckpointWriter::CheckpointWriter() { buffer_.reserve(kBufferBytes); }

CheckpointWriter::~CheckpointWriter() { discard(); }

// Does nothing when no checkpoint is pending. The file is closed before its removal, which some
// systems refuse for an open file, and stays covered until it is gone.
void CheckpointWriter::discard() {
  if (!pending()) return;
  pending_file_.close();
  platform::remove_file(pending_temporary_);
  pending_cover_.release();
}

Status CheckpointWriter::commit() {
  if (!pending()) return {};
  const platform::FileSizeLimitAsError size_limit;
  // The data must be on disk before the rename; otherwise a crash could leave the final name on an
  // incomplete file, with the previous checkpoint gone.
  platform::SystemError error = pending_file_.flush_to_disk();
  // Closes even when the flush failed, and reports the earlier error of the two.
  if (const platform::SystemError closed = pending_file_.close(); !error) error = closed;
  if (!error) error = platform::replace_file(pending_temporary_, pending_path_);
  // The temporary file is dropped, so nothing is left to try again: the caller has to write a new
  // checkpoint.
  if (error) {
    platform::remove_file(pending_temporary_);
    pending_cover_.release();
    failed_for_room_ = error.no_room();
    return Status::io_error(error.message());
  }
  pending_cover_.release();
  return {};
}

Status CheckpointWriter::write(const std::string& path, const CheckpointKey& key, const CheckpointContents& contents,
                               BitPredictor& model, bool commit_now) {
  SizeVisitor sizes;
  // A first walk only counts, because the header holds the file's size and the room is reserved
  // before the body is written. The model must not change between the two walks.
  model.visit_state(sizes);
  return write_body(path, key, contents, sizes.total, [&](StateVisitor& writer) { model.visit_state(writer); },
                    commit_now);
}

Status CheckpointWriter::write_streams(const std::string& path, const CheckpointKey& key,
                                       const CheckpointContents& contents, uint8_t* streams) {
  // The streams are stored raw, without runs or lengths; the reader takes their size from the
  // layout.
  const uint64_t size = uint64_t{key.layout.first_stream_length} + key.layout.second_stream_length;
  return write_body(path, key, contents, size,
                    [&](StateVisitor& writer) { writer.bytes(streams, static_cast<size_t>(size)); }, true);
}

Status CheckpointWriter::write_body(const std::string& path, const CheckpointKey& key,
                                    const CheckpointContents& contents, uint64_t body_size,
                                    const std::function<void(StateVisitor&)>& body, bool commit_now) {
  failed_for_room_ = false;
  // There is one pending slot, so the earlier checkpoint is put in place first. If that fails, the
  // new one is not begun.
  if (const Status committed = commit(); !committed.ok()) return committed;
  // A file-size limit that the checkpoint exceeds fails its write, never the run.
  const platform::FileSizeLimitAsError size_limit;
  const DecodePoint& point = contents.point;
  const std::string name = last_component(contents.output_temporary).substr(0, kLongestName);
  HeaderFields fields;
  fields.archive_size = key.archive.size;
  fields.archive_hash = key.archive.hash;
  fields.geometry = key.geometry;
  layout_words(key.layout, fields.layout);
  fields.stream = static_cast<uint32_t>(point.stream);
  fields.decoded = point.decoded;
  fields.low = point.registers.low;
  fields.high = point.registers.high;
  fields.code = point.registers.code;
  fields.archive_offset = point.archive_offset;
  fields.reads_past_end = point.reads_past_end;
  fields.name_length = static_cast<uint32_t>(name.size());
  // Prefix, fields, name, header hash, body and closing hash: a name of 10 bytes and a body of
  // 1000 make 16 + 116 + 10 + 8 + 1000 + 8 = 1158.
  fields.file_size = kPrefixBytes + header_field_bytes() + name.size() + 8 + body_size + 8;
  const std::vector<uint8_t> header = header_bytes(fields, name);

  std::string temporary = sibling_path(path, ".XXXXXX", "");
  platform::SystemError error;
  CoveredTemporaryFile& covered = pending_cover_;
  platform::NativeFile file = covered.create(temporary, error, record_);
  // The name tried is not told: no file of that name exists.
  failed_for_room_ = error.no_room();
  if (error) return Status::io_error("cannot create a file in '" + directory_of(path) + "': " + error.message());
  // Undoes a write that failed before it became pending: the file goes first, then its cover. A
  // checkpoint already at `path` is not touched.
  const auto fail = [&](const std::string& what, const platform::SystemError& e) {
    file.close();
    platform::remove_file(temporary);
    covered.release();
    failed_for_room_ = e.no_room();
    return Status::io_error(what + e.message());
  };
  error = no_room_next_ ? platform::SystemError::from_errno(ENOSPC) : file.reserve(fields.file_size);
  no_room_next_ = false;
  if (error) return fail("no room for it: ", error);
  Hash hash;
  WriteVisitor writer(file, buffer_, hash, crash_after_);
  // The visitor's interface takes a mutable pointer because reading shares it; WriteVisitor does
  // not change what it is given.
  writer.bytes(const_cast<uint8_t*>(header.data()), header.size());
  body(writer);
  // Taken before it is written, since bytes() would add it to the hash. The reader compares at the
  // same place.
  uint64_t total = hash.value();
  writer.bytes(&total, sizeof total);
  // The last bytes may still be in the buffer, so a crash or an error can show up only now; both
  // are tested after this.
  writer.flush();
  if (writer.crashed()) {
    crash_after_ = 0;
    file.close();
    covered.leave();  // left behind, as by a crash
    return Status::io_error("stopped as by a crash (tests)");
  }
  // The reader refuses a file whose length differs from file_size, so the length is set to exactly
  // that.
  if ((error = writer.error()) || (error = file.set_length(fields.file_size))) return fail("", error);
  last_size_ = fields.file_size;
  // From here on pending() holds, and commit() or discard() is what finishes with the file.
  pending_file_ = std::move(file);
  pending_temporary_ = temporary;
  pending_path_ = path;
  // Without commit_now, success means written but not yet in place; errors of the flush or rename
  // come out of the later commit().
  return commit_now ? commit() : Status();
}

}  // namespace quire
