#pragma once
// The runs of a packed article (what each symbol wrote and its bits in
// steps) coded by an adaptive binary range coder of their own, the page's
// script holding the same model. A symbol's bits are all but random below
// their first few binary digits, which deflate cannot take in; the model
// spends on each only what its context leaves unknown.
//
// Every number is coded as its binary length (0 for 0; seven binary digits
// from the top, each in the context of those before it) and then the digits
// below its leading one, from the top; the length and the top two digits are
// learnt in the number's context, the rest by length and place.
// Per run, in order:
//   its form (0 word code, 1 literal, 2 escape, 3 control, 4 no symbol), three
//     binary digits from the top, in the context of the run before's form;
//   unless no symbol: whether controls handed it their bits, by form, and if
//     so their count less one;
//   unless literal or no symbol: its coded bytes, by form;
//   its length less one, by form and coded bytes (up to 4);
//   its bits in steps, in the context of its form and coded bytes and of the
//     length of the run before's steps; with the other file, that file's
//     steps next, in the context of this file's steps' length.
// The coder keeps 32-bit bounds and writes each top byte they come to share;
// it ends with the four bytes of the low bound, and reads zeros past its end.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quire {

struct PackedRuns {
  std::vector<uint64_t> length;  // bytes the run covers, at least 1
  std::vector<uint8_t> form;     // as above, 0 to 4
  std::vector<uint32_t> coded;   // coded bytes (1 for a literal, 0 for no symbol)
  std::vector<uint32_t> carried; // controls that handed it their bits
  std::vector<uint64_t> steps, other_steps;  // other_steps empty without the other file
};

std::vector<uint8_t> encode_runs(const PackedRuns& runs);
// The count of runs and whether the other file's steps are there travel apart.
PackedRuns decode_runs(std::span<const uint8_t> coded, size_t count, bool other);

}  // namespace quire
