#include "platform/arguments.h"

#include "platform/windows/wide.h"

#include <shellapi.h>

namespace quire::platform {

// main's arguments come in the local code page, where a name outside it
// arrives mangled; the wide-character command line has every name whole.
std::vector<std::string> utf8_command_line(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

}  // namespace quire::platform
