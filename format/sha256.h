#pragma once
// SHA-256, for naming a document by its contents.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace quire {

using Sha256Digest = std::array<uint8_t, 32>;
Sha256Digest sha256(std::span<const uint8_t> bytes);
std::string hex_digest(const Sha256Digest& digest);  // lower-case hexadecimal

}  // namespace quire
