#pragma once
// The costs file: what one run's model paid for every byte of the document,
// so that another run (another model, the same document) can be compared
// with it. Little-endian throughout:
//
//   offset  size  field
//        0     8  magic "QUIRECST"
//        8     4  version, 1
//       12    44  the layout: its eleven lengths and offsets (uint32 each, in
//                 the order of Layout's fields)
//       56    32  SHA-256 of the document
//       88     8  document_bytes (uint64)
//       96     8  document_bits (float64: the second stream's bits, the
//                 unplaced ones included)
//      104     8  dictionary_bits (float64: the first stream's)
//      112     8  unplaced_bits (float64: of coded bytes that reach no document byte)
//      120  4*N   one float32 per document byte, N = document_bytes
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/layout.h"
#include "format/sha256.h"
#include "format/status.h"

namespace quire {

inline constexpr char kCostsMagic[8] = {'Q', 'U', 'I', 'R', 'E', 'C', 'S', 'T'};
inline constexpr uint32_t kCostsVersion = 1;
inline constexpr size_t kCostsHeaderBytes = 120;

struct CostsHeader {
  Layout layout = fixed_layout();
  Sha256Digest document_sha256{};
  uint64_t document_bytes = 0;
  double document_bits = 0.0;
  double dictionary_bits = 0.0;
  double unplaced_bits = 0.0;
};

struct CostsFile {
  CostsHeader header;
  std::vector<float> costs;  // per document byte
};

// The file's bytes: the header, then `costs` (header.document_bytes of them).
std::vector<uint8_t> encode_costs_file(const CostsHeader& header, std::span<const float> costs);

// Reads a costs file and checks it whole (its size, magic, version, and that
// every figure is a finite, non-negative count of bits) before anything of
// it is used. With header_only, reads and checks the header and the size.
Status read_costs_file(const std::string& path, CostsFile& file, bool header_only = false);
// The same on the file's bytes; `path` names it in the messages.
Status decode_costs_file(std::span<const uint8_t> bytes, const std::string& path, CostsFile& file);

// Whether a file's header is of this layout, and with a digest, of this
// document; the reason when not. No digest: the layout only (before the
// decode, which makes the document).
Status check_same_document(const CostsHeader& other, const std::string& path, const Layout& layout,
                           const Sha256Digest* document_sha256 = nullptr);

// How a message names a layout: "the full layout", "the make-demo --size N layout", ...
std::string describe_layout(const Layout& layout);

}  // namespace quire
