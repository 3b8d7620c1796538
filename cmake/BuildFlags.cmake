# The flags every target of this build compiles and links with, as the usage
# requirements of one interface target, histogram_build_flags: the library
# passes them on inside this build, so whatever links it has them too; a
# target that does not links histogram_build_flags itself. Nothing of it is
# installed: a program built against the installed library chooses its own
# flags, and only a sanitized library's runtimes follow it (CMakeLists.txt).
#
# Warnings are errors where the build asks for it with
# CMAKE_COMPILE_WARNING_AS_ERROR (every target: CMake's property
# COMPILE_WARNING_AS_ERROR), as the presets do where the environment says
# CI=true.
add_library(histogram_build_flags INTERFACE)
# The programs that link no library of this build are C++20 too.
target_compile_features(histogram_build_flags INTERFACE cxx_std_20)

# No multiply-add may be fused behind the arithmetic the program writes out.
# MSVC 2022 fuses none under /fp:precise (contraction takes /fp:contract);
# /utf-8 reads the sources as what they are.
if(MSVC)
  target_compile_options(histogram_build_flags INTERFACE /W4 /fp:precise /utf-8)
else()
  target_compile_options(histogram_build_flags INTERFACE
    -Wall -Wextra -Wpedantic -ffp-contract=off)
endif()

# A 32-bit C library lists a folder and sizes a file through 32-bit inode
# numbers and offsets unless told otherwise: readdir and fstat then fail
# (EOVERFLOW) on a filesystem's 64-bit inode numbers and on a file beyond
# 2 GiB. No installed header holds an off_t, so the library's users need not
# follow.
if(NOT MSVC)
  target_compile_definitions(histogram_build_flags INTERFACE _FILE_OFFSET_BITS=64)
endif()

# The fuzzers run sanitized as well. HISTOGRAM_SANITIZERS also reaches the
# installed library's users (CMakeLists.txt).
set(HISTOGRAM_SANITIZERS "")
if(HISTOGRAM_SANITIZE OR HISTOGRAM_FUZZ)
  set(HISTOGRAM_SANITIZERS -fsanitize=address,undefined)
  target_compile_options(histogram_build_flags INTERFACE
    ${HISTOGRAM_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(histogram_build_flags INTERFACE ${HISTOGRAM_SANITIZERS})
endif()
# ThreadSanitizer, over the tests of the threads (the preset tsan); it
# cannot be combined with AddressSanitizer.
option(HISTOGRAM_SANITIZE_THREADS "Build with ThreadSanitizer" OFF)
if(HISTOGRAM_SANITIZE_THREADS)
  set(HISTOGRAM_SANITIZERS -fsanitize=thread)
  target_compile_options(histogram_build_flags INTERFACE
    ${HISTOGRAM_SANITIZERS} -fno-omit-frame-pointer)
  target_link_options(histogram_build_flags INTERFACE ${HISTOGRAM_SANITIZERS})
endif()
if(HISTOGRAM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "HISTOGRAM_FUZZ needs clang (libFuzzer); configure with the preset fuzz")
  endif()
  # Everything is instrumented for coverage; only the fuzzers link libFuzzer.
  target_compile_options(histogram_build_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()
