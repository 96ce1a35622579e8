#include "driver/decompressor.h"
#include "platform/arguments.h"

int main(int argc, char** argv) {
  quire::platform::Utf8Arguments arguments(argc, argv);
  return quire::quire_main(arguments.argc(), arguments.argv());
}
