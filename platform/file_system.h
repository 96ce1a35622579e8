#pragma once
// The operations on paths that replacing a result file needs: what a path
// names, where a link points, creating a new file of a unique name, opening
// an existing device or pipe or standard output, the atomic replacement of
// one file by another, and removal. Paths are UTF-8 (wide-character calls on
// Windows).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/native_file.h"
#include "platform/system_error.h"

namespace quire::platform {

// The characters that end a directory in a path, and the one to join with
// (on Windows the only one a `\\?\` path takes).
#ifdef _WIN32
inline constexpr const char* kPathSeparators = "/\\";
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr const char* kPathSeparators = "/";
inline constexpr char kPathSeparator = '/';
#endif

enum class PathKind { kMissing, kRegular, kOther };

struct PathInfo {
  PathKind kind = PathKind::kMissing;
  // The permission bits a file at this path should get: an existing file's
  // own, else the usual ones of a new file (0 where the system has none).
  uint32_t permissions = 0;
};

// The length of a UTF-8 file name as file systems count it: in bytes on
// POSIX, in UTF-16 units on Windows.
size_t name_length(const std::string& name);
// The longest name, so counted, that the file system holding `directory`
// takes for a file in it (255 where it does not tell).
size_t longest_name(const std::string& directory);

// What `path` names, through any link.
PathInfo path_info(const std::string& path);
// Whether `path` names anything at all, a link to nothing included.
bool name_exists(const std::string& path);
// The file `path` stands for, spelled alike however it is reached: a
// symbolic link at the name followed to where it points, taken from its text
// (relative to the link's folder) so that a link to nothing yet gives the
// file it will make, then the folder resolved to its real path (links
// followed). A path whose folder cannot be resolved comes back as it is.
// (Windows follows a link only to an existing file.)
std::string resolved_path(const std::string& path);
// Whether two names of entries of one folder name the same entry, as the
// file system compares names (case-insensitively on Windows).
bool same_name(const std::string& a, const std::string& b);

// Creates a new file as mkstemp does: the last six characters of `path`,
// XXXXXX, become its unique name. The file is open for writing (on Windows
// it can be removed while open, by an interrupt). `before` is told each
// name just before the file is created under it. Closed on failure, with
// `error` set.
NativeFile create_new_file(std::string& path, SystemError& error,
                           const std::function<void(const std::string&)>& before = {});
// Opens an existing file for writing as it is (a device, a pipe).
NativeFile open_existing_for_writing(const std::string& path, SystemError& error);
// A handle of its own on standard output, which is switched to binary mode;
// fails when standard output is closed or open only for reading.
NativeFile open_standard_output(SystemError& error);

// Puts `from` in the place of `to` in one step, replacing any file there
// (rename; MoveFileExW with write-through on Windows).
SystemError replace_file(const std::string& from, const std::string& to);
void remove_file(const std::string& path);
// Removes `path` only when it is itself a regular file with a single link
// (no link followed, no reparse point); true when it was removed.
bool remove_plain_file(const std::string& path);

}  // namespace quire::platform
