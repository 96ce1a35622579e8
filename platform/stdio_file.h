#pragma once
// C library streams on UTF-8 paths (wide-character paths on Windows), and the
// sizes and positions of open streams, 64 bits wide on every system.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/system_error.h"

namespace quire::platform {

// Opens `path` with an fopen mode ("rb", "wb"); null with `error` set. A
// directory is refused when opened ("Is a directory"), whatever the mode.
std::FILE* open_stdio_file(const std::string& path, const char* mode, SystemError& error);
// Why a file was not opened as one of the user's own.
enum class OwnFileRefusal { kNone, kCannotOpen, kLink, kNotRegular, kOtherOwner, kWritableByOthers };
// Opens `path` for reading ("rb") only when it is a regular file of the user
// who runs this process that no one else may write to (on Windows: a regular
// file; the folder's access rules stand), never through a link and never
// waiting on a FIFO. Null, with the refusal (and `error` for kCannotOpen).
std::FILE* open_own_file(const std::string& path, OwnFileRefusal& refusal, SystemError& error);
// The size of the regular file behind `file`, or -1 for any other source.
int64_t regular_file_size(std::FILE* file);
// The position of `file`, or -1 when it has none.
int64_t stdio_position(std::FILE* file);
// Moves `file` to `position` from its start; false when it cannot.
bool seek_stdio_file(std::FILE* file, int64_t position);

}  // namespace quire::platform
