/*
 * Copies the argc strings unchanged, leaving out argv's closing null pointer.
 */
#include "platform/arguments.h"

namespace quire::platform {

std::vector<std::string> utf8_command_line(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace quire::platform
