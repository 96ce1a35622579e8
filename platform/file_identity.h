#pragma once
// The identity of a file apart from its paths: device and inode on POSIX,
// volume serial number and file index on Windows. Two paths name one file,
// through any link, hard link or spelling, exactly when their identities match.
#include <cstdint>
#include <optional>
#include <string>

namespace quire::platform {

struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file `path` names, or none when it cannot be reached.
std::optional<FileIdentity> identity_of(const std::string& path);
// The identity of the file standard output writes to, or none (closed, a console).
std::optional<FileIdentity> standard_output_identity();
// Whether `path` names the null device (/dev/null by any path; NUL on
// Windows), which any number of outputs may share.
bool is_null_device(const std::string& path);
// The owner of the file `path` names (a link itself, not followed), for
// messages: "alice (uid 1000)", "uid 1001" for an id without a name, on
// Windows the account's name or its SID; empty when nothing is there.
std::string owner_of(const std::string& path);

}  // namespace quire::platform
