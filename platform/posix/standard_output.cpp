/*
 * Does nothing, because POSIX output makes no difference between text and binary.
 */
#include "platform/standard_output.h"

namespace quire::platform {

void set_standard_output_binary() {}

}  // namespace quire::platform
