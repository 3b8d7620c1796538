# WebAssembly build with emscripten (Debian's package emscripten): the
# program as build/histogram.js, a command-line program for node, and the web
# page in web/. wasm32 has a 32-bit size_t and a 128-bit long double, so the
# portable 64-bit-significand arithmetic applies.
find_program(HISTOGRAM_EMCC emcc)
if(NOT HISTOGRAM_EMCC)
  message(FATAL_ERROR "no emscripten: the wasm build needs its emcc on PATH "
                      "(apt-get install emscripten)")
endif()
# emcc is a wrapper script in Debian's package; the toolchain file lies beside
# the real one.
get_filename_component(HISTOGRAM_EMCC_REAL ${HISTOGRAM_EMCC} REALPATH)
get_filename_component(HISTOGRAM_EMSCRIPTEN_ROOT ${HISTOGRAM_EMCC_REAL} DIRECTORY)
include(${HISTOGRAM_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)

# What libc++ 13 lacks of C++20, supplied ahead of every C++ source.
set(CMAKE_CXX_FLAGS_INIT "-include ${CMAKE_CURRENT_LIST_DIR}/wasm/libcxx13.h")

# The program refuses answers by throwing: exceptions are caught, not
# aborted on. Programs run under node read and write the real descriptors
# (NODERAWFS) and take memory as they need it, up to the 4 GiB that wasm32
# addresses, with the WebAssembly inside the script (SINGLE_FILE: node 18 and
# later would fetch a separate file by its path as a URL), and a poll() that
# knows node's descriptors (wasm/poll.js), and an isatty() that asks node
# (wasm/tty.js). The page's module (web/) has a file system in memory.
string(APPEND CMAKE_CXX_FLAGS_INIT " -fexceptions")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fexceptions -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB \
-sEXIT_RUNTIME=1 -sNODERAWFS=1 -sSINGLE_FILE=1 --js-library=${CMAKE_CURRENT_LIST_DIR}/wasm/poll.js \
--js-library=${CMAKE_CURRENT_LIST_DIR}/wasm/tty.js")
