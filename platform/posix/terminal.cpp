#include "platform/terminal.h"

#include <unistd.h>

namespace quire::platform {

bool standard_error_is_terminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace quire::platform
