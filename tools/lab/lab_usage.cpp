// The commands' usage lines, kept in one table so that --help and each
// command's own complaint about its arguments say the same.
#include <cstdio>
#include <cstring>

#include "tools/lab/lab_commands.h"

namespace quire {

namespace {

// Each row is name, arguments, summary and handler. The name is matched exactly, both by the
// lookup in main and by usage_error, so a renamed command needs the same change in the name its
// handler passes.
constexpr LabCommand kCommands[] = {
    {"encode", "FIRST SECOND ARCHIVE [--threads N]", "code two files as the two streams", run_encode},
    {"decode", "ARCHIVE LEN1 LEN2 FIRST_OUT SECOND_OUT [--resume-at CHECK] [--threads N]",
     "decode two streams of the given lengths (--resume-at: from a checkpoint at that check)",
     run_decode},
    {"trace", "ARCHIVE LEN1 LEN2 [--bits N] [--detail]", "print 'k bit p' per decoded bit", run_trace},
    {"costmap", "ARCHIVE LEN1 LEN2 OUT.svg [--window BYTES] [--threads N]", "chart of bits per byte, and where they go",
     run_costmap},
    {"heatmap", "ARCHIVE OUT.html [--size BYTES] [--costs FILE] [--against FILE] [--threads N]",
     "web page of the document coloured by its bits (--size: a make-demo --size layout)", run_heatmap},
    {"make-demo", "SEED DIR [--size BYTES] [--no-archive]", "write the synthetic demo case into DIR",
     run_make_demo},
};

// --help puts the summaries in one column; a longer usage line gets its own row.
constexpr size_t kSummaryColumn = 43;

}  // namespace

// The span points into a constant array with static lifetime, so pointers to its entries stay
// valid for the whole run.
std::span<const LabCommand> lab_commands() { return kCommands; }

const char* lab_version_text() { return "quire-lab " QUIRE_VERSION "\n"; }

std::string lab_help() {
  std::string help = "usage: quire-lab COMMAND ...\n       quire-lab --help | --version\n";
  for (const LabCommand& c : kCommands) {
    std::string line = std::string("  ") + c.name + " " + c.arguments;
    // Keeps at least two blanks before the summary. The line for encode is 43 characters long, and
    // 43 + 2 exceeds 43, so its summary moves to the next row behind 43 blanks; a line of 41 would
    // be padded to 43 and stay on one row.
    if (line.size() + 2 > kSummaryColumn) line.append(1, '\n').append(kSummaryColumn, ' ');
    else line.resize(kSummaryColumn, ' ');
    help += line + c.summary + "\n";
  }
  return help;
}

std::string command_help(const LabCommand& c) {
  return std::string("usage: quire-lab ") + c.name + " " + c.arguments + "\n  " + c.summary + "\n";
}

// An empty message, as from Status::usage(""), prints the usage line alone. A name that is not in
// the table prints no usage line, yet the result is still 2.
int usage_error(const char* name, const Status& status) {
  if (!status.message().empty()) std::fprintf(stderr, "quire-lab: %s\n", status.message().c_str());
  for (const LabCommand& c : kCommands) {
    if (std::strcmp(c.name, name) == 0) std::fprintf(stderr, "usage: quire-lab %s %s\n", c.name, c.arguments);
  }
  return 2;
}

}  // namespace quire
