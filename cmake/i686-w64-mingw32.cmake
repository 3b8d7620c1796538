# Cross build for 32-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-i686);
# its programs run under wine (wine32). As on 32-bit x86 Linux, double
# arithmetic runs in x87 registers and size_t has 32 bits.
set(CROSS_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-cross.cmake)
