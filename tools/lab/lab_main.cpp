#include <cstdio>
#include <cstring>
#include <new>

#include "platform/arguments.h"
#include "platform/standard_streams.h"
#include "tools/lab/lab_commands.h"

int main(int raw_argc, char** raw_argv) {
  const quire::platform::StandardStreams streams;
  quire::platform::Utf8Arguments arguments(raw_argc, raw_argv);
  const int argc = arguments.argc();
  char** argv = arguments.argv();
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0)) {
    std::fputs(quire::lab_help().c_str(), stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs(quire::lab_version_text(), stdout);
    return 0;
  }
  if (argc >= 2) {
    for (const quire::LabCommand& c : quire::lab_commands()) {
      if (std::strcmp(argv[1], c.name) != 0) continue;
      try {
        return c.run(argc - 2, argv + 2);
      } catch (const std::bad_alloc&) {
        std::fputs("Out of memory\n", stderr);
        return 1;
      }
    }
  }
  std::fputs(quire::lab_help().c_str(), stderr);
  return 2;
}
