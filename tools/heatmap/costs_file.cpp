#include "tools/heatmap/costs_file.h"

namespace quire {

Sha256Digest sha256(std::span<const uint8_t>) { return {}; }
std::string hex_digest(const Sha256Digest&) { return {}; }
std::vector<uint8_t> encode_costs_file(const CostsFile&) { return {}; }
Status read_costs_file(const std::string&, CostsFile&) { return Status::invalid("not yet"); }
Status decode_costs_file(std::span<const uint8_t>, const std::string&, CostsFile&) { return Status::invalid("not yet"); }
Status check_same_document(const CostsFile&, const Layout&, const Sha256Digest&, const std::string&) { return {}; }
std::string describe_layout(const Layout&) { return {}; }

}  // namespace quire
