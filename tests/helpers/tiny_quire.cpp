// `tiny_quire ARCHIVE OUTPUT`: restores ARCHIVE as quire does, but at the
// tiny layout of tests/tiny_case.h, so that a whole run takes milliseconds;
// `tiny_quire --test ARCHIVE` tests it as `quire --test` does.
#include <cstdio>
#include <cstring>

#include "driver/decompressor.h"
#include "platform/standard_streams.h"
#include "tests/tiny_case.h"

int main(int argc, char** argv) {
  const quire::platform::StandardStreams streams;
  if (argc != 3) {
    std::fprintf(stderr, "usage: tiny_quire ARCHIVE OUTPUT | --test ARCHIVE\n");
    return quire::kExitUsage;
  }
  if (std::strcmp(argv[1], "--test") == 0) return quire::test_archive(quire::make_tiny_case().layout, argv[2]);
  return quire::restore_archive(quire::make_tiny_case().layout, argv[1], argv[2]);
}
