# What every cross build with one of Debian's cross compilers shares; the
# target's toolchain file sets CMAKE_SYSTEM_PROCESSOR and QUIRE_CROSS_TRIPLET
# (the compiler's prefix and the target tree below /usr) and includes this.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${QUIRE_CROSS_TRIPLET}-g++)

# Libraries and packages come from the target's tree only, so that the host's
# (GoogleTest, Google Benchmark) are never picked up.
set(CMAKE_FIND_ROOT_PATH /usr/${QUIRE_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
