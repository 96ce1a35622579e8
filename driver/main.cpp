#include "driver/decompressor.h"

int main(int argc, char** argv) { return quire::quire_main(argc, argv); }
