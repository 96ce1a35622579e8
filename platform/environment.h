#pragma once
// The process's environment variables.
#include <optional>
#include <string>

namespace quire::platform {

// The value of the variable `name` (UTF-8 on every system), none when unset.
std::optional<std::string> environment_value(const char* name);

}  // namespace quire::platform
