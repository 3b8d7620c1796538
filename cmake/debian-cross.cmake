# What Debian's cross toolchains share: include after setting CROSS_TRIPLE
# (the compilers' prefix, e.g. aarch64-linux-gnu) and CMAKE_SYSTEM_PROCESSOR.
# The target's libraries and headers live under /usr/<triple>; its programs
# run under the qemu-user program that cmake/architectures.txt names.
include(${CMAKE_CURRENT_LIST_DIR}/cross-target.cmake)
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CROSS_RUNNER} -L /usr/${CROSS_TRIPLE})
