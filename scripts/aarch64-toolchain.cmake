# Cross build for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu); scripts/cross-check.sh runs the result under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QUIRE_CROSS_TRIPLET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
