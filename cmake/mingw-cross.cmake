# What Debian's MinGW-w64 toolchains share: include after setting
# CROSS_TRIPLE (the compilers' prefix, e.g. x86_64-w64-mingw32),
# CMAKE_SYSTEM_PROCESSOR, WINE_NAMES (the loaders to look for in
# /usr/lib/wine), WINE_FIND_OPTIONS (more options of their search) and
# WINE_PACKAGE (what installs them). The compilers are the POSIX threads
# variant; the programs run under wine.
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

# Debian's wine packages install their loaders outside PATH.
find_program(HISTOGRAM_WINE NAMES ${WINE_NAMES} PATHS /usr/lib/wine ${WINE_FIND_OPTIONS}
             NO_CMAKE_FIND_ROOT_PATH)
if(HISTOGRAM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HISTOGRAM_WINE})
elseif(NOT CMAKE_IN_TRY_COMPILE)
  message(WARNING "wine not found: the tests cannot run the Windows programs (install ${WINE_PACKAGE})")
endif()
