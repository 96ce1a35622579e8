/*
 * Entry point of the tool: it looks up the first argument in the command table, then tries help,
 * version and the command itself in that order, and otherwise prints the full help on stderr and
 * returns 2. A command receives only the arguments after its name, and its return value becomes
 * the exit code.
 */
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "driver/memory_shortage.h"
#include "platform/arguments.h"
#include "platform/standard_streams.h"
#include "tools/lab/lab_commands.h"

namespace {

const quire::LabCommand* find_command(const char* name) {
  for (const quire::LabCommand& c : quire::lab_commands()) {
    if (std::strcmp(name, c.name) == 0) return &c;
  }
  return nullptr;
}

// "--help" counts anywhere, so `encode a b --help` prints help and runs nothing; plain "help"
// counts only in first place, leaving it usable as a file name.
bool asks_for_help(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) return true;
  }
  return argc >= 2 && std::strcmp(argv[1], "help") == 0;
}

int run_command(const quire::LabCommand& c, int argc, char** argv) {
  try {
    return c.run(argc, argv);
  } catch (const std::bad_alloc& refused) {
    return quire::report_failure(
        quire::Status::io_error(quire::memory_shortage(std::string("the ") + c.name + " command", refused)));
  }
}

}  // namespace

int main(int raw_argc, char** raw_argv) {
  const quire::platform::StandardStreams streams;
  quire::platform::Utf8Arguments arguments(raw_argc, raw_argv);
  const int argc = arguments.argc();
  char** argv = arguments.argv();
  const quire::LabCommand* command = argc >= 2 ? find_command(argv[1]) : nullptr;
  if (asks_for_help(argc, argv)) {
    std::fputs(command != nullptr ? quire::command_help(*command).c_str() : quire::lab_help().c_str(), stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs(quire::lab_version_text(), stdout);
    return 0;
  }
  if (command != nullptr) return run_command(*command, argc - 2, argv + 2);
  if (argc >= 2) std::fprintf(stderr, "quire-lab: unknown command '%s'\n", argv[1]);
  std::fputs(quire::lab_help().c_str(), stderr);
  return 2;
}
