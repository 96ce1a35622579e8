#pragma once
// The command line in UTF-8. POSIX passes it through as it came; Windows
// reads the wide-character command line, so that paths outside the local
// code page reach the program whole.
#include <string>
#include <vector>

namespace quire::platform {

// main's arguments as UTF-8 strings.
std::vector<std::string> utf8_command_line(int argc, char** argv);

class Utf8Arguments {
 public:
  Utf8Arguments(int argc, char** argv);
  Utf8Arguments(const Utf8Arguments&) = delete;
  Utf8Arguments& operator=(const Utf8Arguments&) = delete;

  int argc() const { return static_cast<int>(strings_.size()); }
  char** argv() { return pointers_.data(); }  // null-terminated, as main's

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

}  // namespace quire::platform
