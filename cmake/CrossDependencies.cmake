# Run by cpack as it starts (CPACK_PROJECT_CONFIG_FILE) in a cross build:
# computes the Debian package's dependencies. dpkg-shlibdeps finds the
# target's libraries among Debian's cross packages (in -l's folder), whose
# records name the packages with the architecture (libc6:arm64) or as the
# cross packages themselves (libgcc-s1-arm64-cross); on the target they are
# libc6 and libgcc-s1, of the same versions.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(arch ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
# dpkg-shlibdeps wants a source package's folder around the program.
set(work ${CPACK_HISTOGRAM_SHLIBDEPS_FOLDER})
file(MAKE_DIRECTORY ${work}/debian)
file(TOUCH ${work}/debian/control)
execute_process(
  COMMAND dpkg-shlibdeps -l${CPACK_HISTOGRAM_TARGET_LIBRARIES} -O ${CPACK_HISTOGRAM_PROGRAM}
  WORKING_DIRECTORY ${work}
  OUTPUT_VARIABLE found ERROR_VARIABLE complaints RESULT_VARIABLE status
  OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE ${work})
if(NOT status EQUAL 0 OR NOT found MATCHES "^shlibs:Depends=(.+)$")
  message(FATAL_ERROR "dpkg-shlibdeps found no dependencies of ${CPACK_HISTOGRAM_PROGRAM}:\n"
                      "${complaints}")
endif()
string(REPLACE ":${arch}" "" depends "${CMAKE_MATCH_1}")
string(REPLACE "-${arch}-cross" "" depends "${depends}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
message(STATUS "Dependencies of the ${arch} package: ${depends}")
