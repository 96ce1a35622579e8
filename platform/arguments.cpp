/*
 * Copies the arguments into strings the object owns, then aims a null-ended pointer array at their
 * buffers.
 */
#include "platform/arguments.h"

namespace quire::platform {

Utf8Arguments::Utf8Arguments(int argc, char** argv) : strings_(utf8_command_line(argc, argv)) {
  for (std::string& s : strings_) pointers_.push_back(s.data());
  pointers_.push_back(nullptr);
}

}  // namespace quire::platform
