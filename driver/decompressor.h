#pragma once
// The whole run: decode both streams with the model, rebuild the dictionary,
// restore the text and write the document. Exit codes: 0 the document was
// written; 1 it could not be produced (file, memory, truncated or corrupt
// archive); 2 wrong command line.
#include <string>

#include "format/layout.h"

namespace quire {

enum ExitCode : int { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

// Runs every phase with the given layout; messages go to stderr.
int restore_archive(const Layout& layout, const std::string& archive_path,
                    const std::string& output_path);

// The command line of `quire`.
int quire_main(int argc, char** argv);

}  // namespace quire
