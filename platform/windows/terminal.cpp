#include "platform/terminal.h"

#include <windows.h>

namespace quire::platform {

// A console answers for its mode; a file, a pipe or NUL does not.
bool standard_error_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace quire::platform
