/*
 * Turns the arguments into Options and produces the usage, help and version texts. One table
 * drives both directions: parse_options() looks up each option there and calls its row's function,
 * and help_text() prints the same rows. Mistakes do not stop the reading; the first is remembered,
 * and parse_command_line() drops it when help or version was asked for. Only after that are the
 * positional arguments counted and stored.
 */
#include "driver/command_line.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "predictor/lane_team.h"

namespace quire {

namespace {

// The null value_name steers both the parser, which then refuses "=value", and the help.
struct OptionRow {
  const char* name;
  const char* value_name;  // null for an option without a value
  const char* help;        // lines after the first are indented by the help
  // Receives a non-empty value when value_name is set, and null otherwise, so a row without a
  // value must not read it.
  Status (*apply)(Options& options, const char* value);
};

// --help, then --version, wins over the rest of the line, right or wrong;
// --test over a restore.
int precedence(Command command) {
  switch (command) {
    case Command::kHelp: return 3;
    case Command::kVersion: return 2;
    case Command::kTest: return 1;
    case Command::kRestore: break;
  }
  return 0;
}

// Replaces the command only by one of higher rank, so the order on the line does not matter:
// --help before or after --test gives help. A second --test is refused because each brings its own
// archive.
Status set_command(Options& options, Command command) {
  if (command == Command::kTest && options.command == Command::kTest) return Status::usage("--test is given twice");
  if (precedence(command) > precedence(options.command)) options.command = command;
  return {};
}

bool prints_and_exits(Command command) { return command == Command::kHelp || command == Command::kVersion; }

// Each checkpoint writes about 900 MB: more often than this the run would
// spend its time and the disk on them.
constexpr double kFewestCheckpointMinutes = 0.1;

// Minutes as a plain decimal number, 0 or from a tenth to a week.
Status parse_minutes(const char* text, double& minutes) {
  const std::string_view s = text;
  // The characters are checked first because strtod alone would also take signs, leading spaces,
  // exponents, hexadecimal and "inf". Comparing the first and last point allows one at most, so
  // "5", "5." and ".5" pass while "1.2.3" and "." do not.
  const bool digits = !s.empty() && s.find_first_not_of("0123456789.") == std::string_view::npos &&
                      s.find('.') == s.rfind('.') && s != ".";
  char* end = nullptr;
  const double value = digits ? std::strtod(text, &end) : -1;
  // The test on *end catches text that strtod read only in part, as "0.5" where the locale's
  // decimal sign is a comma. The upper limit is 7 * 24 * 60 = 10080 minutes, itself allowed.
  if (!digits || end == nullptr || *end != '\0' || value > 7 * 24 * 60)
    return Status::usage("--checkpoint-every needs minutes from 0 to 10080, not '" + std::string(s) + "'");
  // Zero is let through because it means none; 0.05 is refused. On either failure the caller's
  // minutes keep their old value.
  if (value > 0 && value < kFewestCheckpointMinutes)
    return Status::usage("--checkpoint-every needs at least 0.1 minutes (or 0: none), not '" + std::string(s) +
                         "': each checkpoint is about 900 MB");
  minutes = value;
  return {};
}

// The order of the rows is the order in the help.
const OptionRow kOptions[] = {
    {"--test", "ARCHIVE",
     "run and check every phase, write nothing; exit 0 when the\ndocument could be restored",
     [](Options& o, const char* archive) {
       o.archive = archive;
       return set_command(o, Command::kTest);
     }},
    {"--threads", "N",
     "restore on N threads (1 to 6, at most the CPUs this process\nmay use; threads slower than one give way to one); the document\nis the same at every count. Default: 1 (more threads do not pay\non the machines measured)",
     [](Options& o, const char* n) { return parse_lane_count(n, o.threads); }},
    {"--checkpoint-every", "MINUTES",
     "write a checkpoint after every MINUTES of decoding (a fraction\nallowed, at least 0.1; 0: none). Default: 5",
     [](Options& o, const char* minutes) { return parse_minutes(minutes, o.checkpoint_minutes); }},
    {"--fresh", nullptr, "start from the beginning and remove the checkpoint",
     [](Options& o, const char*) {
       o.fresh = true;
       return Status();
     }},
    {"--help", nullptr, "print this help, whatever else is given", [](Options& o, const char*) { return set_command(o, Command::kHelp); }},
    {"--version", nullptr, "print the version, whatever else is given but --help",
     [](Options& o, const char*) { return set_command(o, Command::kVersion); }},
};

// Only the full name matches, so "--thread" is unknown. The pointer refers to the static table and
// stays valid.
const OptionRow* find_option(std::string_view name) {
  for (const OptionRow& row : kOptions) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

// Options, each with its value as the next argument or after '='; "--" ends
// them. The whole line is read, so that a --help after a mistake still counts;
// the first mistake is the one returned.
Status parse_options(int argc, char** argv, Options& options, std::vector<std::string>& positional) {
  Status first;
  // Later statuses are dropped once a failure is held, so the message concerns the leftmost
  // mistake.
  const auto note = [&first](Status s) {
    if (first.ok()) first = std::move(s);
  };
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A lone "-" is too short to be an option and becomes a positional argument, which is how
    // standard output is named. An empty argument lands here too and is refused later as a path.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      positional.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    const size_t equals = arg.find('=');
    const bool inline_value = equals != std::string_view::npos;
    // Without '=' the whole argument is the name, since substr accepts npos as a length. For
    // "--threads=4", equals is 9 and the value begins at index 10.
    const OptionRow* row = find_option(arg.substr(0, equals));
    if (row == nullptr) {
      note(Status::usage("unknown option '" + std::string(arg) + "'"));
      continue;
    }
    const char* value = nullptr;
    if (row->value_name == nullptr) {
      if (inline_value) {
        note(Status::usage(std::string(row->name) + " takes no value"));
        continue;
      }
    } else {
      // Taking the next argument also advances i, so it is not read again as an option or path. At
      // the end of the line the value becomes "", so "--threads" and "--threads=" fail by the same
      // test.
      value = inline_value ? argv[i] + equals + 1 : i + 1 < argc ? argv[++i] : "";
      if (*value == '\0') {
        note(Status::usage(std::string(row->name) + " needs " + row->value_name));
        continue;
      }
    }
    note(row->apply(options, value));
  }
  return first;
}

}  // namespace

Status parse_command_line(int argc, char** argv, Options& options) {
  options = Options{};
  std::vector<std::string> positional;
  const Status parsed = parse_options(argc, argv, options, positional);
  // Must precede the test of the parse result, or a mistake elsewhere on the line would hide the
  // help.
  if (prints_and_exits(options.command)) return {};
  if (!parsed.ok()) return parsed;
  // In a test the archive came as the value of --test, so no positional argument may remain.
  const size_t wanted = options.command == Command::kRestore ? 2 : 0;
  if (positional.size() != wanted) {
    return Status::usage(positional.size() < wanted ? "too few arguments" : "too many arguments");
  }
  for (const std::string& arg : positional) {
    if (arg.empty()) return Status::usage("an empty path");
  }
  if (options.command == Command::kRestore) {
    options.archive = positional[0];
    options.output = positional[1];
  }
  return {};
}

const char* usage_text() {
  return "usage: quire [--threads N] [--checkpoint-every MINUTES] [--fresh] ARCHIVE OUTPUT\n"
         "       quire [--threads N] [--checkpoint-every MINUTES] [--fresh] --test ARCHIVE\n"
         "       quire --help | --version\n";
}

// The macro has to expand to a string literal, because adjacent literals are joined at compile
// time.
const char* version_text() { return "quire " QUIRE_VERSION "\n"; }

std::string help_text() {
  std::string help =
      "Restores the document from ARCHIVE into OUTPUT; writes the dictionary working file\n"
      "temp_ZEPO_dict1.dic in the current directory. OUTPUT is replaced only once the whole\n"
      "document is written; a failed run leaves it as it was. OUTPUT - writes the document\n"
      "to standard output once it is whole. A run that is stopped leaves a checkpoint\n"
      "(.OUTPUT.quire-checkpoint beside OUTPUT, or .ARCHIVE.quire-checkpoint in the\n"
      "current directory for - and --test); the same command continues from it.\n";
  constexpr size_t kHelpColumn = 20;
  for (const OptionRow& row : kOptions) {
    std::string line = std::string("  ") + row.name;
    if (row.value_name != nullptr) line += std::string(" ") + row.value_name;
    // Pads to column 20 but leaves at least two spaces after a long name: "  --fresh" grows from 9
    // to 20, while "  --checkpoint-every MINUTES" has 28 characters and its help starts at 30.
    line.resize(std::max(line.size() + 2, kHelpColumn), ' ');
    for (const char* c = row.help; *c != '\0'; ++c) {
      line += *c;
      // Later lines of a help text start at column 20, whatever the length of the option's name.
      if (*c == '\n') line.append(kHelpColumn, ' ');
    }
    help += line + "\n";
  }
  return help;
}

}  // namespace quire
