/*
 * Wraps an errno value, words it through strerror, and counts a full disk and a used-up quota
 * alike as no room.
 */
#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

namespace quire::platform {

SystemError SystemError::last() { return from_errno(errno); }

std::string SystemError::message() const { return std::strerror(code_); }

bool SystemError::no_room() const { return code_ == ENOSPC || code_ == EDQUOT; }

}  // namespace quire::platform
