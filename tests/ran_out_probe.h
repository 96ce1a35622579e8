#pragma once
// A decoding hook that finds where an archive really ran out: the first byte
// of a stream after which the archive has been read more than the allowed
// bytes past its end. The decoder's own check runs only every few thousand
// bytes; tests compare it with this.
#include <cstdint>

#include "coding/archive_reader.h"
#include "driver/stream_codec.h"

namespace quire {

struct RanOutProbe : StreamHooks {
  explicit RanOutProbe(const ArchiveReader& archive) : archive(archive) {}
  void on_byte(int s, int) {
    ++count[s];
    if (at_byte < 0 && archive.reads_past_end() > kAllowedReadsPastEnd) {
      stream = s;
      at_byte = count[s];
    }
  }
  // True when decoding stopped in the stream where the archive ran out, at the
  // first check after it.
  bool stopped_at_first_check(const DecodeResult& r) const {
    return r.truncated() && r.stream == stream && r.decoded >= at_byte &&
           r.decoded <= at_byte + int64_t{kTruncationCheckBytes};
  }

  const ArchiveReader& archive;
  int64_t count[2] = {0, 0};
  int stream = -1;      // -1: never ran out
  int64_t at_byte = -1;
};

}  // namespace quire
