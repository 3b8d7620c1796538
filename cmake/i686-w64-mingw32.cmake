# Cross build for 32-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-i686,
# the POSIX threads variant); its programs run under wine (wine32). As on
# 32-bit x86 Linux, double arithmetic runs in x87 registers and size_t has 32
# bits.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and winpthreads go into the .exe: it needs no DLL
# beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian's wine32 package (wine32:i386) installs its loader, which starts
# 32-bit programs, outside PATH.
find_program(HISTOGRAM_WINE NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(HISTOGRAM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HISTOGRAM_WINE})
elseif(NOT CMAKE_IN_TRY_COMPILE)
  message(WARNING "wine not found: the tests cannot run the Windows programs (install wine32:i386)")
endif()
