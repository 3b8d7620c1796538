# clang with LLVM's standard library, libc++ (Debian's libc++-14-dev and
# libc++abi-14-dev), the pairing of macOS, FreeBSD and Android. Libraries
# built against libstdc++ cannot link with it: GoogleTest is built from its
# sources (HISTOGRAM_GTEST_FROM_SOURCES) and Google Benchmark is left out. The flag
# reaches the links too, which CMake runs with the compile flags.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++")
