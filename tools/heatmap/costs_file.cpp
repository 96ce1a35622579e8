#include "tools/heatmap/costs_file.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/stdio_file.h"

namespace quire {

// SHA-256 as FIPS 180-4 defines it.
namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

void compress(std::array<uint32_t, 8>& h, const uint8_t* block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t{block[4 * i]} << 24 | uint32_t{block[4 * i + 1]} << 16 | uint32_t{block[4 * i + 2]} << 8 |
           uint32_t{block[4 * i + 3]};
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t t1 = k + (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                        kRound[i] + w[i];
    const uint32_t t2 = (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    k = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  const uint32_t out[8] = {a, b, c, d, e, f, g, k};
  for (int i = 0; i < 8; ++i) h[i] += out[i];
}

}  // namespace

Sha256Digest sha256(std::span<const uint8_t> bytes) {
  std::array<uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const size_t whole = bytes.size() / 64 * 64;
  for (size_t i = 0; i < whole; i += 64) compress(h, bytes.data() + i);
  // The rest, a 1 bit, zeros, and the length in bits: one block or two.
  uint8_t tail[128] = {};
  const size_t rest = bytes.size() - whole;
  if (rest > 0) std::memcpy(tail, bytes.data() + whole, rest);
  tail[rest] = 0x80;
  const size_t tail_bytes = rest < 56 ? 64 : 128;
  const uint64_t bits = uint64_t{bytes.size()} * 8;
  for (int i = 0; i < 8; ++i) tail[tail_bytes - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  for (size_t i = 0; i < tail_bytes; i += 64) compress(h, tail + i);
  Sha256Digest digest;
  for (int i = 0; i < 32; ++i) digest[i] = static_cast<uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  return digest;
}

std::string hex_digest(const Sha256Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const uint8_t b : digest) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

namespace {

// The layout's fields in the file's order.
std::array<uint32_t, 11> layout_fields(const Layout& l) {
  return {l.first_stream_length, l.second_stream_length, l.expander_input_start, l.expander_input_length,
          l.main_line_count,     l.tail_start,           l.output_length,        l.head_section_end,
          l.word_section_start,  l.word_section_end,     l.last_line_length};
}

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
  if (header.document_bytes != header.layout.output_length)
    return Status::invalid(named(path) + " holds " + std::to_string(header.document_bytes) +
                           " costs for a layout of " + std::to_string(header.layout.output_length) + " document bytes");
  if (!is_bits(header.document_bits) || !is_bits(header.dictionary_bits) || !is_bits(header.unplaced_bits))
    return Status::invalid(named(path) + " has a total in its header that is no count of bits");
  return {};
}

Status check_size(uint64_t size, const CostsHeader& header, const std::string& path) {
  const uint64_t want = kCostsHeaderBytes + 4 * header.document_bytes;
  if (size == want) return {};
  return Status::invalid(named(path) + " is " + std::to_string(size) + " bytes, not the " + std::to_string(want) +
                         " of its header and " + std::to_string(header.document_bytes) + " costs");
}

// Turns the file's little-endian float32s, read as they are, into the host's.
Status finish_costs(std::vector<float>& costs, const std::string& path) {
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
  file.costs.resize(file.header.document_bytes);
  std::memcpy(file.costs.data(), bytes.data() + kCostsHeaderBytes, 4 * file.costs.size());
  return finish_costs(file.costs, path);
}

Status read_costs_file(const std::string& path, CostsFile& file, bool header_only) {
  platform::SystemError error;
  std::unique_ptr<std::FILE, FileCloser> f(platform::open_stdio_file(path, "rb", error));
  if (!f) return Status::io_error("cannot open " + named(path) + ": " + error.message());
  const auto read_error = [&] {
    return Status::io_error("cannot read " + named(path) + ": " +
                            platform::SystemError::from_errno(errno != 0 ? errno : EIO).message());
  };
  uint8_t head[kCostsHeaderBytes];
  const size_t got = std::fread(head, 1, sizeof head, f.get());
  if (std::ferror(f.get())) return read_error();
  if (Status s = parse_header({head, got}, path, file.header); !s.ok()) return s;
  // A regular file's size is known at once; a pipe's only once it is read.
  const int64_t size = platform::regular_file_size(f.get());
  if (size >= 0)
    if (Status s = check_size(static_cast<uint64_t>(size), file.header, path); !s.ok()) return s;
  if (header_only) return {};
  file.costs.assign(file.header.document_bytes, 0.0f);
  const size_t costs = std::fread(file.costs.data(), 4, file.costs.size(), f.get());
  if (std::ferror(f.get())) return read_error();
  const bool more = std::fgetc(f.get()) != EOF;
  if (costs < file.costs.size() || more) {
    const uint64_t seen = kCostsHeaderBytes + 4 * uint64_t{costs} + (more ? 1 : 0);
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
    if (theirs == ours) theirs = "another " + theirs.substr(4);
    return Status::invalid(named(path) + " is of " + theirs + ", this archive of " + ours);
  }
  if (document_sha256 != nullptr && *document_sha256 != other.document_sha256)
    return Status::invalid(named(path) + " is of another document: its SHA-256 is " +
                           hex_digest(other.document_sha256) + ", this document's " + hex_digest(*document_sha256));
  return {};
}

}  // namespace quire
