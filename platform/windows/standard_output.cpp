/*
 * Flushes stdout, then makes it binary so newlines gain no carriage returns.
 */
#include "platform/standard_output.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace quire::platform {

void set_standard_output_binary() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace quire::platform
