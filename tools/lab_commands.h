#pragma once
// Subcommands of the developer tool; each returns the process exit code.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "format/status.h"

namespace quire {

int run_encode(int argc, char** argv);     // encode FIRST SECOND ARCHIVE
int run_decode(int argc, char** argv);     // decode ARCHIVE LEN1 LEN2 FIRST_OUT SECOND_OUT
int run_trace(int argc, char** argv);      // trace ARCHIVE LEN1 LEN2 [--bits N] [--detail]
int run_make_demo(int argc, char** argv);  // make-demo SEED DIR
int run_costmap(int argc, char** argv);    // costmap ARCHIVE LEN1 LEN2 OUT.svg [--window BYTES]

// Prints the failure as the tool's message and returns `exit_code`.
int report_failure(const Status& status, int exit_code = 1);
// Prints a wrong command line's message, if any, and the usage; returns 2.
int report_usage(const Status& status, const char* usage);

// Small file helpers shared by the subcommands.
Status read_whole_file(const std::string& path, std::vector<uint8_t>& bytes);
Status write_whole_file(const std::string& path, const uint8_t* data, size_t size);
Status parse_length(const char* text, uint32_t& value);
// Fails when `output` names the same file as one of `inputs`.
Status writes_over_an_input(const std::string& output, std::initializer_list<const char*> inputs);

}  // namespace quire
