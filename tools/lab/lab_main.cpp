#include <cstdio>
#include <cstring>
#include <new>

#include "tools/lab/lab_commands.h"

namespace {

constexpr const char* kUsage =
    "usage: quire-lab COMMAND ...\n"
    "  encode FIRST SECOND ARCHIVE              code two files as the two streams\n"
    "  decode ARCHIVE LEN1 LEN2 FIRST SECOND    decode two streams of the given lengths\n"
    "  trace ARCHIVE LEN1 LEN2 [--bits N] [--detail]\n"
    "                                           print 'k bit p' per decoded bit\n"
    "  costmap ARCHIVE LEN1 LEN2 OUT.svg [--window BYTES]\n"
    "                                           chart of bits per byte, and where they go\n"
    "  make-demo SEED DIR                       write the synthetic demo case into DIR\n";

struct Command {
  const char* name;
  int (*run)(int, char**);
};

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const Command commands[] = {{"encode", quire::run_encode},
                              {"decode", quire::run_decode},
                              {"trace", quire::run_trace},
                              {"costmap", quire::run_costmap},
                              {"make-demo", quire::run_make_demo}};
  if (argc >= 2) {
    for (const Command& c : commands) {
      if (std::strcmp(argv[1], c.name) != 0) continue;
      try {
        return c.run(argc - 2, argv + 2);
      } catch (const std::bad_alloc&) {
        std::fputs("Out of memory\n", stderr);
        return 1;
      }
    }
  }
  std::fputs(kUsage, stderr);
  return 2;
}
