#pragma once
// The geometry of the coded format: every fixed length and offset of the run
// in one place. The layers below the driver take a Layout so that tests can
// run them at small sizes; the driver picks fixed_layout().
#include <cstddef>
#include <cstdint>

namespace quire {

struct Layout {
  uint32_t first_stream_length;    // bytes of dictionary material
  uint32_t second_stream_length;   // bytes of word-coded text
  uint32_t expander_input_start;   // history position of the expander's first byte
  uint32_t expander_input_length;  // bytes handed to the word expander
  uint32_t main_line_count;        // lines of the main part of the expanded text
  uint32_t tail_start;             // offset of the moved lines (TAIL_START)
  uint32_t output_length;          // bytes of the restored document
  // Sections of the first stream for the dictionary rebuild.
  uint32_t head_section_end = 33765;    // head section: positions 1 .. head_section_end
  uint32_t word_section_start = 33764;  // word section: overlaps the head's last two bytes
  uint32_t word_section_end = 387812;   // tail section: from here + 1 to the stream's end
  uint32_t last_line_length = 32;       // the last main-part line has this fixed length
};

// The one document this program restores.
constexpr Layout fixed_layout() {
  return Layout{465212u, 60920054u, 465223u, 60920042u, 1030394u, 97738873u, 100000000u,
                33765u,  33764u,    387812u,  32u};
}

// The sizes of the model's tables. The real sizes (no cap) are the only ones
// quire and quire-lab build. A cap cuts every table whose size the per-bit code
// reads from the table itself (the context history maps, the last-byte maps,
// the direct bit maps) to at most that many bytes: a model for small layouts
// and for timing, whose numbers differ from the real model's. The history, the
// repeat table, the mixer's weight sets and the refiners keep their sizes: the
// per-bit code indexes them with fixed masks and ranges.
struct ModelSizes {
  constexpr ModelSizes(size_t cap = 0) : table_size_cap(cap) {}  // 0: the real model
  size_t table_size_cap;

  // A table of `real` bytes (a power of two) at these sizes.
  constexpr size_t capped(size_t real) const {
    return table_size_cap != 0 && real > table_size_cap ? table_size_cap : real;
  }
};

// The model for small layouts (the fuzz targets, their replay tests): its
// maps hold 256 buckets, so a few hundred bytes already fill them, and its
// expansion and output buffers hold 16 KiB.
inline constexpr ModelSizes kSmallModelSizes{16384};

// First-layer mixer weights are set to this value between the streams.
inline constexpr int16_t kWeightResetValue = 448;

}  // namespace quire
