#pragma once
// Names of files kept beside another one (a temporary file, a checkpoint):
// `DIR/.NAME` followed by a suffix, in the same directory. Whenever NAME
// itself fits the file system's limit on names, so does the sibling's: a
// name too long keeps only as much of NAME as fits, cut between two UTF-8
// characters, and a tag of the whole name, so that siblings of different
// long names stay apart and one name always gives the same sibling.
#include <string>

namespace quire {

// The directory of `path` ("." for a bare name) and its last component.
std::string directory_of(const std::string& path);
std::string base_name_of(const std::string& path);
// `name` in `directory`, joined with the system's own separator.
std::string joined(const std::string& directory, const std::string& name);

// The sibling of `path` ending in `suffix` (as ".XXXXXX", a pattern whose
// last characters are then replaced, or ".checkpoint"), joined with the
// system's own separator. `prefix` comes first ("" for the sibling of a file
// that is already hidden).
std::string sibling_path(const std::string& path, const std::string& suffix, const char* prefix = ".");

// The file that OUTPUT stands for, whichever way it is spelled: the file a
// link at it points to (a link to nothing: the file it names, which the run
// then makes), in its folder's real path. A run's files are named from it.
std::string output_target(const std::string& output_path);

// A file kept for the run of ARCHIVE into OUTPUT: the sibling of a regular
// (or new) OUTPUT's target ending in `suffix`; for OUTPUT "-", a device or a
// pipe, and for --test (OUTPUT empty), in the working directory, named after
// the archive.
std::string run_file_path(const std::string& archive_path, const std::string& output_path, const std::string& suffix);

// Whether the name `name` is the name `pattern` (its last six characters
// XXXXXX) with them made letters or digits, compared as the file system
// compares names.
bool fits_pattern(const std::string& pattern, const std::string& name);

}  // namespace quire
