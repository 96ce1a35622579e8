#pragma once
// The command line of `quire`. Every option is one row of a table in
// command_line.cpp that names it, gives its help line and stores it into
// Options; a new option is a field here and a row there.
#include <string>

#include "format/status.h"

namespace quire {

enum class Command { kRestore, kTest, kHelp, kVersion };

struct Options {
  Command command = Command::kRestore;
  std::string archive;
  std::string output;  // kRestore only
  int threads = 0;     // lanes of the model; 0: the default for this machine
  double checkpoint_minutes = 5;  // of decoding between checkpoints; 0: none
  bool fresh = false;             // ignore and remove the checkpoint
};

// Fails with kUsage, and what is wrong, on a wrong command line.
Status parse_command_line(int argc, char** argv, Options& options);

// The usage lines, for stderr after a wrong command line and atop the help.
const char* usage_text();
// The help that --help prints after the usage.
std::string help_text();
const char* version_text();

}  // namespace quire
