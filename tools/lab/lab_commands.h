#pragma once
// Subcommands of the developer tool; each returns the process exit code.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/fault_injection.h"
#include "driver/output_file.h"
#include "format/status.h"

namespace quire {

int run_encode(int argc, char** argv);
int run_decode(int argc, char** argv);
int run_trace(int argc, char** argv);
int run_make_demo(int argc, char** argv);
int run_costmap(int argc, char** argv);
int run_heatmap(int argc, char** argv);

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
// One command's usage line and summary, as `quire-lab COMMAND --help` prints them.
std::string command_help(const LabCommand& command);
// Prints the wrong command line's message, if any, and "usage: quire-lab NAME
// ARGUMENTS" for the named command on stderr; returns 2, the exit code of a
// wrong command line.
int usage_error(const char* name, const Status& status = {});
// Prints the failure as the tool's message and returns 1, the exit code of a
// command that could not do its work (an output that is an input included).
int report_failure(const Status& status);
// What `quire-lab --version` prints.
const char* lab_version_text();

// The lanes of a command, and what the fault-injection switches say of them.
struct LabLanes {
  int count = 1;
  FaultInjection faults;
};
// Takes "--threads N" (or "--threads=N") out of the arguments, wherever it
// stands; the machine's default when there is none. A count above the CPUs
// the process may use is capped to them, with a note on stderr.
Status take_threads_option(int& argc, char** argv, LabLanes& lanes);

// Small file helpers shared by the subcommands.
Status read_whole_file(const std::string& path, std::vector<uint8_t>& bytes);
// A length argument: plain decimal digits, at most 2^32 - 1.
Status parse_length(const char* text, uint32_t& value);

// A path of a command line, with what it is to the command ("archive").
struct NamedPath {
  const char* role;
  std::string path;
};
// Fails when an output is one of the inputs, or two outputs are one file:
// by the file's identity, through any link or spelling of the path, and for
// outputs not there yet by their folder's identity and their name.
Status check_outputs(std::initializer_list<NamedPath> outputs, std::initializer_list<NamedPath> inputs);
Status check_outputs(std::span<const NamedPath> outputs, std::span<const NamedPath> inputs);

// What a command line that is not the command's gets said: the first
// argument that looks like an option (it starts with "-" and is not "-"
// alone) but is none of `options` is named ("unknown argument '--bogus'");
// otherwise nothing but the usage follows.
Status wrong_arguments(int argc, char** argv, std::initializer_list<std::string_view> options = {});

// Whether an output named `path` reaches standard output ("-", or the file
// standard output writes to, the null device apart).
bool goes_to_standard_output(const std::string& path);

// An output of a command, opened before the work (a temporary file beside
// it) and put in place whole by commit: a run that fails before leaves an
// existing file as it was and no new one. "-" is standard output, written
// once the output is whole.
class LabOutput {
 public:
  Status open(const std::string& path);
  Status commit(std::span<const uint8_t> bytes);

 private:
  std::string path_;
  OutputFile file_;
};

// Flushes standard output; fails, with the reason, when any write to it failed.
Status finish_standard_output();

}  // namespace quire
