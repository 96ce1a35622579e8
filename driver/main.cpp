/*
 * Sets up streams and UTF-8 arguments, which stay alive until quire_main has returned the exit
 * status.
 */
#include "driver/decompressor.h"
#include "platform/arguments.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
  const quire::platform::StandardStreams streams;
  quire::platform::Utf8Arguments arguments(argc, argv);
  return quire::quire_main(arguments.argc(), arguments.argv());
}
