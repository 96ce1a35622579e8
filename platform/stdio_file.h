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
// The size of the regular file behind `file`, or -1 for any other source.
int64_t regular_file_size(std::FILE* file);
// The position of `file`, or -1 when it has none.
int64_t stdio_position(std::FILE* file);
// Moves `file` to `position` from its start; false when it cannot.
bool seek_stdio_file(std::FILE* file, int64_t position);

}  // namespace quire::platform
