# Cross build for 32-bit ARM Linux (hard-float) with Debian's cross compiler
# (g++-arm-linux-gnueabihf); scripts/cross-check.sh runs the result under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(QUIRE_CROSS_TRIPLET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
# The whole program is built by one compiler, so the notes that the passing of
# some arguments changed in GCC 7.1 concern no call it makes.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
