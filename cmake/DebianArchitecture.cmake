# The Debian architecture of the programs that the compiler makes (amd64,
# arm64, armhf, i386, ppc64el, s390x, riscv64, ...): the name the Debian
# package carries, and the one in the names of Debian's cross packages. It is
# dpkg-architecture's name for the compiler's target triple, so that a cross
# build is named as its target is, never as the build machine or CMake's
# processor name (i686, ppc64le) would have it. Sets `out` to it, or leaves
# it empty where dpkg-architecture (dpkg-dev) is missing.
function(histogram_debian_architecture out)
  set(${out} "" PARENT_SCOPE)
  find_program(HISTOGRAM_DPKG_ARCHITECTURE dpkg-architecture)
  if(NOT HISTOGRAM_DPKG_ARCHITECTURE)
    return()
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
                  OUTPUT_VARIABLE triple OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # dpkg-architecture notes on standard error that the triple is not its C
  # compiler's; the answer is the triple's all the same.
  execute_process(COMMAND ${HISTOGRAM_DPKG_ARCHITECTURE} -t ${triple} -qDEB_HOST_ARCH
                  OUTPUT_VARIABLE architecture OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  RESULT_VARIABLE status)
  if(status EQUAL 0 AND architecture MATCHES "^[a-z0-9-]+$")
    set(${out} ${architecture} PARENT_SCOPE)
  endif()
endfunction()
