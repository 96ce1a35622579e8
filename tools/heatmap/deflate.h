#pragma once
// A raw deflate stream (the browser's DecompressionStream("deflate-raw")
// inflates it): matches found through hash chains, coded in blocks of
// dynamic Huffman codes, or stored when that is shorter.
#include <cstdint>
#include <span>
#include <vector>

namespace quire {

// `dictionary` (its last 32,767 bytes at most) stands as already written
// before the input, so that matches reach back into it; whoever inflates must
// put the same bytes first (the page writes them as a stored block).
std::vector<uint8_t> deflate_raw(std::span<const uint8_t> input, std::span<const uint8_t> dictionary = {});

}  // namespace quire
