# What `cmake --install` installs, and the release packages that CPack makes
# of it (`cpack` in the build folder of a Release build):
# - Linux: the Debian package histogram_<version>_<architecture>.deb, with the
#   program in /usr/bin and the manual page, the copyright and the changelog
#   laid out as Debian wants them (cmake/DebianLayout.cmake);
# - Windows: histogram-<version>-win64.zip, one folder with the static
#   histogram.exe, the README, the changelog and the manual as text.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME histogram)
set(CPACK_PACKAGE_VENDOR "The histogram project")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "draw a histogram of numbers as an SVG bar chart")
set(CPACK_PACKAGE_DESCRIPTION [[
histogram asks how many numbers follow, reads them, asks for the number of
bins and a picture height, counts the numbers into bins of equal width between
the smallest and the largest, and writes the histogram as an SVG document to
standard output: one horizontal bar per bin, each with its count beside it.
Its prompts are Russian and go to standard error.

It reads millions of piped numbers at several hundred megabytes a second,
and it writes the same bytes on every platform.]])
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # A Windows user unpacks one folder and finds everything in it.
  install(TARGETS histogram RUNTIME DESTINATION .)
  install(FILES README.md CHANGELOG.md DESTINATION .)
  find_program(GROFF_EXECUTABLE groff)
  if(GROFF_EXECUTABLE)
    # Plain text: no overstriking for bold or underlined words.
    add_custom_command(OUTPUT MANUAL.txt
      COMMAND ${GROFF_EXECUTABLE} -man -Tascii -P-cbou ${PROJECT_SOURCE_DIR}/man/histogram.1
              > MANUAL.txt
      DEPENDS man/histogram.1 VERBATIM)
    add_custom_target(manual_text ALL DEPENDS MANUAL.txt)
    install(FILES ${PROJECT_BINARY_DIR}/MANUAL.txt DESTINATION .)
  else()
    message(STATUS "groff not found: the zip goes without MANUAL.txt (install groff-base)")
  endif()
  set(CPACK_GENERATOR ZIP)
else()
  install(TARGETS histogram RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES man/histogram.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The histogram project <histogram@example.org>"
      CACHE STRING "The Maintainer field of the Debian package")
  set(CPACK_DEBIAN_PACKAGE_SECTION math)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianLayout.cmake)
  set(CPACK_HISTOGRAM_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  # dpkg names the architectures its own way, and CPack would take the build
  # machine's: cmake/DebianArchitecture.cmake names the target's.
  include(${PROJECT_SOURCE_DIR}/cmake/DebianArchitecture.cmake)
  histogram_debian_architecture(debian_architecture)
  if(debian_architecture)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${debian_architecture})
  elseif(CMAKE_CROSSCOMPILING)
    message(WARNING "dpkg-architecture not found: cpack cannot name the Debian package's "
                    "architecture (install dpkg-dev)")
  endif()
  if(CMAKE_CROSSCOMPILING)
    # The target's libraries come from Debian's cross packages, which dpkg
    # knows under other names: cmake/CrossDependencies.cmake computes the
    # dependencies from them when cpack starts.
    set(CPACK_HISTOGRAM_PROGRAM ${PROJECT_BINARY_DIR}/histogram)
    set(CPACK_HISTOGRAM_TARGET_LIBRARIES ${CMAKE_FIND_ROOT_PATH}/lib)
    set(CPACK_HISTOGRAM_SHLIBDEPS_FOLDER ${PROJECT_BINARY_DIR}/shlibdeps)
    set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CrossDependencies.cmake)
  else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()

include(CPack)
