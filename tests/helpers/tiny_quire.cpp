// `tiny_quire ARCHIVE OUTPUT`: restores ARCHIVE as quire does, but at the
// tiny layout of tests/tiny_case.h, so that a whole run takes milliseconds.
#include <cstdio>

#include "driver/decompressor.h"
#include "platform/standard_streams.h"
#include "tests/tiny_case.h"

int main(int argc, char** argv) {
  const quire::platform::StandardStreams streams;
  if (argc != 3) {
    std::fprintf(stderr, "usage: tiny_quire ARCHIVE OUTPUT\n");
    return quire::kExitUsage;
  }
  return quire::restore_archive(quire::make_tiny_case().layout, argv[1], argv[2]);
}
