/*
 * Gives fixed answers without asking the system: user 0, no owner, no name, replacement allowed.
 */
#include "platform/users.h"

namespace quire::platform {

uint32_t user_id() { return 0; }

std::optional<uint32_t> owner_id(const std::string&) { return std::nullopt; }

std::string user_name(uint32_t) { return {}; }

bool may_replace(const std::string&) { return true; }

}  // namespace quire::platform
