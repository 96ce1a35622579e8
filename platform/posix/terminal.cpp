/*
 * Asks the system about the standard error descriptor anew on every call, so a resized window
 * shows in the next width.
 */
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace quire::platform {

bool standard_error_is_terminal() { return isatty(STDERR_FILENO) == 1; }

int standard_error_width() {
  struct winsize size{};
  return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

bool standard_error_erases_lines() { return standard_error_is_terminal(); }

}  // namespace quire::platform
