# Cross build for big-endian 64-bit IBM Z Linux with Debian's cross compiler
# (g++-s390x-linux-gnu); scripts/cross-check.sh runs the result under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(QUIRE_CROSS_TRIPLET s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
