#include "platform/standard_streams.h"

#include <windows.h>

namespace quire::platform {

namespace {

bool is_console(DWORD standard) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(standard), &mode) != 0;
}

}  // namespace

// A closed standard handle is no number a file could take: the C runtime
// keeps 0, 1 and 2 for its standard streams, and a write to a missing
// handle fails (ERROR_INVALID_HANDLE).
StandardStreams::StandardStreams() {
  if (!is_console(STD_ERROR_HANDLE) && !is_console(STD_OUTPUT_HANDLE)) return;
  const UINT before = GetConsoleOutputCP();
  if (before != 0 && before != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) code_page_before_ = before;
}

StandardStreams::~StandardStreams() {
  if (code_page_before_ != 0) SetConsoleOutputCP(code_page_before_);
}

}  // namespace quire::platform
