# What Debian's MinGW-w64 toolchains share: include after setting
# CROSS_TRIPLE (the compilers' prefix, e.g. x86_64-w64-mingw32) and
# CMAKE_SYSTEM_PROCESSOR. The compilers are the POSIX threads variant; the
# programs run under the wine loader that cmake/architectures.txt names.
include(${CMAKE_CURRENT_LIST_DIR}/cross-target.cmake)
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${CROSS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CROSS_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and winpthreads go into the .exe: it needs no DLL
# beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian's wine packages install their loaders outside PATH, where the
# 64-bit one and the 32-bit one stand apart.
find_program(HISTOGRAM_WINE NAMES ${CROSS_RUNNER} PATHS /usr/lib/wine NO_DEFAULT_PATH
             NO_CMAKE_FIND_ROOT_PATH)
if(HISTOGRAM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HISTOGRAM_WINE})
elseif(NOT CMAKE_IN_TRY_COMPILE)
  message(WARNING "wine not found: the tests cannot run the Windows programs (install ${CROSS_PACKAGES})")
endif()
