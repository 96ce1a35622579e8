/*
 * Turns a run's per-byte costs into a fixed little-endian header followed by float32s, and back
 * again with checks on the way in. Reading from memory and reading from a file share the same
 * three steps: parse_header vets the header, check_size compares the length it implies with the
 * real one, and finish_costs fixes byte order and vets each cost. The order matters, because the
 * size check rests on a document length that parse_header has already tied to the layout.
 * check_same_document then compares a header with the run at hand.
 */
#include "tools/heatmap/costs_file.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/stdio_file.h"

namespace quire {

namespace {

// The layout's fields in the file's order.
std::array<uint32_t, 11> layout_fields(const Layout& l) {
  return {l.first_stream_length, l.second_stream_length, l.expander_input_start, l.expander_input_length,
          l.main_line_count,     l.tail_start,           l.output_length,        l.head_section_end,
          l.word_section_start,  l.word_section_end,     l.last_line_length};
}

// The inverse of layout_fields. It initialises Layout by position, so both lists and Layout's own
// member order must change together.
Layout layout_of(const std::array<uint32_t, 11>& f) {
  return Layout{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10]};
}

// Writes into bytes sized beforehand.
class Writer {
 public:
  explicit Writer(std::span<uint8_t> out) : out_(out) {}
  void bytes(const void* p, size_t n) {
    std::memcpy(out_.data() + pos_, p, n);
    pos_ += n;
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out_[pos_++] = static_cast<uint8_t>(v >> (8 * i));
  }
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) out_[pos_++] = static_cast<uint8_t>(v >> (8 * i));
  }
  void f64(double v) { u64(std::bit_cast<uint64_t>(v)); }

 private:
  std::span<uint8_t> out_;
  size_t pos_ = 0;
};

// Mirrors Writer: takes the fields in file order and advances by each one's size. It relies on its
// caller for the length, so parse_header makes sure of a whole header first.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> in) : in_(in) {}
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{in_[pos_++]} << (8 * i);
    return v;
  }
  uint64_t u64() {
    uint64_t v = 0;
    // Each byte is widened before the shift; as a plain int it could not be shifted by 32 or more.
    for (int i = 0; i < 8; ++i) v |= uint64_t{in_[pos_++]} << (8 * i);
    return v;
  }
  double f64() { return std::bit_cast<double>(u64()); }
  void bytes(void* p, size_t n) {
    std::memcpy(p, in_.data() + pos_, n);
    pos_ += n;
  }

 private:
  std::span<const uint8_t> in_;
  size_t pos_ = 0;
};

bool is_bits(double v) { return std::isfinite(v) && v >= 0.0; }

std::string named(const std::string& path) { return "the costs file '" + path + "'"; }

// The header's fields, checked but for the size of what follows.
Status parse_header(std::span<const uint8_t> bytes, const std::string& path, CostsHeader& header) {
  if (bytes.size() < kCostsHeaderBytes)
    return Status::invalid(named(path) + " is " + std::to_string(bytes.size()) +
                           " bytes, too short for the header of a costs file");
  if (std::memcmp(bytes.data(), kCostsMagic, sizeof kCostsMagic) != 0)
    return Status::invalid(named(path) + " is no costs file: it does not start with \"QUIRECST\"");
  Reader in(bytes.subspan(sizeof kCostsMagic));
  if (const uint32_t version = in.u32(); version != kCostsVersion)
    return Status::invalid(named(path) + " is of version " + std::to_string(version) + "; this quire-lab reads version " +
                           std::to_string(kCostsVersion));
  std::array<uint32_t, 11> fields;
  for (uint32_t& f : fields) f = in.u32();
  header.layout = layout_of(fields);
  in.bytes(header.document_sha256.data(), header.document_sha256.size());
  header.document_bytes = in.u64();
  header.document_bits = in.f64();
  header.dictionary_bits = in.f64();
  header.unplaced_bits = in.f64();
  // Both numbers count the same bytes, so they must agree. The layout's is a uint32, which also
  // keeps 4 * document_bytes in check_size from overflowing 64 bits.
  if (header.document_bytes != header.layout.output_length)
    return Status::invalid(named(path) + " holds " + std::to_string(header.document_bytes) +
                           " costs for a layout of " + std::to_string(header.layout.output_length) + " document bytes");
  if (!is_bits(header.document_bits) || !is_bits(header.dictionary_bits) || !is_bits(header.unplaced_bits))
    return Status::invalid(named(path) + " has a total in its header that is no count of bits");
  return {};
}

Status check_size(uint64_t size, const CostsHeader& header, const std::string& path) {
  // For 1,000 document bytes this is 120 + 4,000 = 4,120; a file one byte longer or shorter is
  // refused.
  const uint64_t want = kCostsHeaderBytes + 4 * header.document_bytes;
  if (size == want) return {};
  return Status::invalid(named(path) + " is " + std::to_string(size) + " bytes, not the " + std::to_string(want) +
                         " of its header and " + std::to_string(header.document_bytes) + " costs");
}

// Turns the file's little-endian float32s, read as they are, into the host's.
Status finish_costs(std::vector<float>& costs, const std::string& path) {
  // A little-endian host has nothing to swap. A big-endian one sees 1.0, stored as 00 00 80 3f, as
  // 0x0000803f, and the swap makes it 0x3f800000. This has to come before the check below, which
  // needs the real values.
  if constexpr (std::endian::native == std::endian::big) {
    for (float& c : costs) {
      const auto v = std::bit_cast<uint32_t>(c);
      c = std::bit_cast<float>(v >> 24 | (v >> 8 & 0xff00u) | (v << 8 & 0xff0000u) | v << 24);
    }
  }
  for (size_t i = 0; i < costs.size(); ++i)
    if (!is_bits(costs[i]))
      return Status::invalid(named(path) + " has a cost that is no count of bits, at document byte " + std::to_string(i));
  return {};
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::vector<uint8_t> encode_costs_file(const CostsHeader& header, std::span<const float> costs) {
  std::vector<uint8_t> out(kCostsHeaderBytes + 4 * costs.size());
  Writer w(out);
  w.bytes(kCostsMagic, sizeof kCostsMagic);
  w.u32(kCostsVersion);
  for (const uint32_t f : layout_fields(header.layout)) w.u32(f);
  w.bytes(header.document_sha256.data(), header.document_sha256.size());
  // The count comes from costs, not from header.document_bytes. It has to equal the layout's
  // output_length, or parse_header will refuse the file.
  w.u64(costs.size());
  w.f64(header.document_bits);
  w.f64(header.dictionary_bits);
  w.f64(header.unplaced_bits);
  for (const float c : costs) w.u32(std::bit_cast<uint32_t>(c));
  return out;
}

Status decode_costs_file(std::span<const uint8_t> bytes, const std::string& path, CostsFile& file) {
  if (Status s = parse_header(bytes, path, file.header); !s.ok()) return s;
  if (Status s = check_size(bytes.size(), file.header, path); !s.ok()) return s;
  // The size check has passed, so this allocation is matched by bytes that are really there, and
  // the copy below stays inside them.
  file.costs.resize(file.header.document_bytes);
  std::memcpy(file.costs.data(), bytes.data() + kCostsHeaderBytes, 4 * file.costs.size());
  return finish_costs(file.costs, path);
}

Status read_costs_file(const std::string& path, CostsFile& file, bool header_only) {
  platform::SystemError error;
  std::unique_ptr<std::FILE, FileCloser> f(platform::open_stdio_file(path, "rb", error));
  if (!f) return Status::io_error("cannot open " + named(path) + ": " + error.message());
  // A stream error that left errno at 0 is reported as EIO, so the message does not describe a
  // success.
  const auto read_error = [&] {
    return Status::io_error("cannot read " + named(path) + ": " +
                            platform::SystemError::from_errno(errno != 0 ? errno : EIO).message());
  };
  uint8_t head[kCostsHeaderBytes];
  // A short read is no error here: parse_header gets the count and reports fewer than 120 bytes as
  // too short.
  const size_t got = std::fread(head, 1, sizeof head, f.get());
  if (std::ferror(f.get())) return read_error();
  if (Status s = parse_header({head, got}, path, file.header); !s.ok()) return s;
  // A regular file's size is known at once; a pipe's only once it is read.
  const int64_t size = platform::regular_file_size(f.get());
  // Checked before the costs are allocated, so a wrong length is reported without reading on. A
  // negative size skips this, and the reads of the costs find the length instead.
  if (size >= 0)
    if (Status s = check_size(static_cast<uint64_t>(size), file.header, path); !s.ok()) return s;
  if (header_only) return {};
  file.costs.assign(file.header.document_bytes, 0.0f);
  const size_t costs = std::fread(file.costs.data(), 4, file.costs.size(), f.get());
  if (std::ferror(f.get())) return read_error();
  // One byte is asked for past the last cost, since only that shows whether the input goes on
  // after the expected end.
  const bool more = std::fgetc(f.get()) != EOF;
  if (costs < file.costs.size() || more) {
    const uint64_t seen = kCostsHeaderBytes + 4 * uint64_t{costs} + (more ? 1 : 0);
    // check_size is called for its message, so the size passed must differ from the expected one.
    // With 10 costs expected (160 bytes), 7 read give 148, and 10 read with a byte to spare give
    // 161.
    return check_size(more ? std::max<uint64_t>(seen, kCostsHeaderBytes + 4 * file.costs.size() + 1) : seen,
                      file.header, path);
  }
  return finish_costs(file.costs, path);
}

namespace {

bool same_layout(const Layout& a, const Layout& b) { return layout_fields(a) == layout_fields(b); }

}  // namespace

std::string describe_layout(const Layout& layout) {
  if (same_layout(layout, fixed_layout())) return "the full layout";
  return "the layout of " + std::to_string(layout.output_length) + " document bytes";
}

Status check_same_document(const CostsHeader& other, const std::string& path, const Layout& layout,
                           const Sha256Digest* document_sha256) {
  if (!same_layout(other.layout, layout)) {
    std::string theirs = describe_layout(other.layout), ours = describe_layout(layout);
    // Different layouts are described in the same words when their output lengths match. Dropping
    // the leading "the " turns "the layout of 500 document bytes" into "another layout of 500
    // document bytes".
    if (theirs == ours) theirs = "another " + theirs.substr(4);
    return Status::invalid(named(path) + " is of " + theirs + ", this archive of " + ours);
  }
  if (document_sha256 != nullptr && *document_sha256 != other.document_sha256)
    return Status::invalid(named(path) + " is of another document: its SHA-256 is " +
                           hex_digest(other.document_sha256) + ", this document's " + hex_digest(*document_sha256));
  return {};
}

}  // namespace quire
