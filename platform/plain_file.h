#pragma once
// Opening a working file in a directory others may write to: only a plain
// file of its own, never through a link. A planted symbolic link (on Windows
// any reparse point) is refused, as is anything but a regular file with a
// single link; a planted FIFO does not block the open.
#include "platform/native_file.h"
#include "platform/system_error.h"

namespace quire::platform {

enum class PlainFileRefusal { kNone, kLink, kNotPlain };

// Opens `path` for writing, created when missing and left as it is
// otherwise. Closed on failure: `refusal` tells why, or `error` when the
// system refused.
NativeFile open_plain_file(const char* path, PlainFileRefusal& refusal, SystemError& error);

}  // namespace quire::platform
