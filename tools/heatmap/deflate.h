#pragma once
// A raw deflate stream (the browser's DecompressionStream("deflate-raw")
// inflates it): matches found through hash chains, coded in blocks of
// dynamic Huffman codes, or stored when that is shorter.
#include <cstdint>
#include <span>
#include <vector>

namespace quire {

std::vector<uint8_t> deflate_raw(std::span<const uint8_t> input);

}  // namespace quire
