// STAND-IN: replaced by the demo generator.
#include <cstdio>

#include "tools/lab_commands.h"

namespace quire {

int run_make_demo(int, char**) {
  std::fputs("quire-lab: make-demo is not built yet\n", stderr);
  return 1;
}

}  // namespace quire
