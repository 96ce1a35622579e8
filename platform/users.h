#pragma once
// The users files belong to: who runs this process, who owns a file, and
// whether a file of another's may be replaced where it lies. On Windows
// files are not told apart by owner here (the folder's access rules stand).
#include <cstdint>
#include <optional>
#include <string>

namespace quire::platform {

// The user this process runs as (its effective id; 0 on Windows).
uint32_t user_id();
// The owner of the file that `path` names itself (no link followed); none
// when there is no such file, and on Windows.
std::optional<uint32_t> owner_id(const std::string& path);
// The name of the user `id`, empty where the system knows none.
std::string user_name(uint32_t id);
// Whether this process may rename a file over the one `path` names: not in
// a sticky folder where neither that file nor the folder is its own, unless
// it runs as root. True on Windows.
bool may_replace(const std::string& path);

}  // namespace quire::platform
