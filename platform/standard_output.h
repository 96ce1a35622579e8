#pragma once
// Standard output in binary mode, so that bytes written through the C library
// reach it as they are: in text mode Windows would write every newline as two
// bytes. Nothing to do on POSIX.

namespace quire::platform {

void set_standard_output_binary();

}  // namespace quire::platform
