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

# The scripts in wasm/ replace functions of emscripten's own JavaScript and
# use its runtime's names (FS, its streams, __ATEXIT__), which change from one
# release to the next: they were written for, and checked with, this one.
set(HISTOGRAM_EMSCRIPTEN_CHECKED 3.1.6)
file(STRINGS ${HISTOGRAM_EMSCRIPTEN_ROOT}/emscripten-version.txt HISTOGRAM_EMSCRIPTEN_VERSION
     LIMIT_COUNT 1)
string(REPLACE "\"" "" HISTOGRAM_EMSCRIPTEN_VERSION "${HISTOGRAM_EMSCRIPTEN_VERSION}")
if(NOT HISTOGRAM_EMSCRIPTEN_VERSION VERSION_EQUAL HISTOGRAM_EMSCRIPTEN_CHECKED)
  message(FATAL_ERROR "emscripten ${HISTOGRAM_EMSCRIPTEN_VERSION}: the scripts of "
          "cmake/wasm/ were written for ${HISTOGRAM_EMSCRIPTEN_CHECKED}'s runtime; check them "
          "against this one's src/library_*.js, then name it here")
endif()

# The program refuses answers by throwing: exceptions are caught, not
# aborted on. Every program takes memory as it needs it, up to 2 GiB:
# emscripten's system calls read the pointers of their buffers as signed
# 32-bit numbers, so a buffer above 2 GiB is written from a negative address
# (an I/O error, or a hang). Where the values and the bins
# do not fit below, they are refused as on any other 32-bit system. poll()
# knows node's descriptors (wasm/poll.js), isatty() asks node (wasm/tty.js),
# and so does the process's id (wasm/process.js).
set(CMAKE_CXX_FLAGS_INIT "-fexceptions")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fexceptions -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2GB \
--js-library=${CMAKE_CURRENT_LIST_DIR}/wasm/poll.js --js-library=${CMAKE_CURRENT_LIST_DIR}/wasm/tty.js \
--js-library=${CMAKE_CURRENT_LIST_DIR}/wasm/process.js")
# Each program runs under node (the program, the tests), reading and writing
# the real descriptors (NODERAWFS) and ending with its main(), with the
# WebAssembly inside the script (SINGLE_FILE: node 18 and later would fetch a
# separate file by its path as a URL); unless its target says it runs in a
# browser (HISTOGRAM_IN_BROWSER, the page's module in web/), which sets its
# own.
add_link_options("$<$<NOT:$<BOOL:$<TARGET_PROPERTY:HISTOGRAM_IN_BROWSER>>>:\
-sEXIT_RUNTIME=1;-sNODERAWFS=1;-sSINGLE_FILE=1>")
