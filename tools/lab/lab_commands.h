#pragma once
// Subcommands of the developer tool; each returns the process exit code.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "format/status.h"

namespace quire {

int run_encode(int argc, char** argv);
int run_decode(int argc, char** argv);
int run_trace(int argc, char** argv);
int run_make_demo(int argc, char** argv);
int run_costmap(int argc, char** argv);

// One command of the tool. `arguments` is the one spelling of its usage line,
// shown by --help and by the command itself on a wrong command line.
struct LabCommand {
  const char* name;
  const char* arguments;
  const char* summary;  // what --help says it does
  int (*run)(int argc, char** argv);
};

// Every command, in the order --help lists them.
std::span<const LabCommand> lab_commands();
// The usage of every command, as --help prints it.
std::string lab_help();
// Prints the wrong command line's message, if any, and "usage: quire-lab NAME
// ARGUMENTS" for the named command on stderr; returns 2, the exit code of a
// wrong command line.
int usage_error(const char* name, const Status& status = {});
// Prints the failure as the tool's message and returns `exit_code`.
int report_failure(const Status& status, int exit_code = 1);

// Takes "--threads N" (or "--threads=N") out of the arguments, wherever it
// stands; lanes keeps the machine's default when there is none.
Status take_threads_option(int& argc, char** argv, int& lanes);

// Small file helpers shared by the subcommands.
Status read_whole_file(const std::string& path, std::vector<uint8_t>& bytes);
Status write_whole_file(const std::string& path, const uint8_t* data, size_t size);
Status parse_length(const char* text, uint32_t& value);
// Fails when `output` names the same file as one of `inputs`.
Status writes_over_an_input(const std::string& output, std::initializer_list<const char*> inputs);

}  // namespace quire
