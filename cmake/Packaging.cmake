# What `cmake --install` installs, and the release packages that CPack makes
# of it (`cpack` in the build folder of a Release build):
# - Linux: the Debian packages histogram_<version>_<architecture>.deb, the
#   program (component `program`) in /usr/bin with its manual page, and
#   histogram-dev_<version>_<architecture>.deb, the library (component
#   `development`, CMakeLists.txt); each with the copyright and the changelog
#   laid out as Debian wants them (cmake/DebianLayout.cmake);
# - Windows: histogram-<version>-win64.zip, one folder with the static
#   histogram.exe, the bundled example, the README, the licence, the
#   changelog and the manual as text.
# Both name the build's version, HISTOGRAM_VERSION (cmake/BuildVersion.cmake).
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME histogram)
set(CPACK_PACKAGE_VERSION ${HISTOGRAM_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_VENDOR "The histogram project")
# Each Debian package has a summary of its own, the first line of its
# description: CPack would put one common CPACK_PACKAGE_DESCRIPTION_SUMMARY
# in front of both.
set(CPACK_PACKAGE_DESCRIPTION [[
draw a histogram of numbers as an SVG bar chart
histogram asks how many numbers follow, reads them, asks for the number of
bins and a picture height, counts the numbers into bins of equal width between
the smallest and the largest, and writes the histogram as an SVG document to
standard output: one horizontal bar per bin, each with its count beside it.
Its prompts are Russian and go to standard error.

It reads millions of piped numbers at several hundred megabytes a second,
and it writes the same bytes on every platform.]])
set(CPACK_STRIP_FILES ON)

# The manual page's footer names the build's version.
include(cmake/ManualPage.cmake)
set(HISTOGRAM_MANUAL_PAGE ${PROJECT_BINARY_DIR}/man/histogram.1)
histogram_manual_page(${PROJECT_SOURCE_DIR}/man/histogram.1 ${HISTOGRAM_MANUAL_PAGE}
                      ${PROJECT_VERSION} ${HISTOGRAM_VERSION})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS man/histogram.1)

if(WIN32)
  # A Windows user unpacks one folder and finds everything in it.
  install(TARGETS histogram RUNTIME DESTINATION . COMPONENT program)
  install(FILES README.md CHANGELOG.md LICENSE DESTINATION . COMPONENT program)
  # The README's first command draws it from the unpacked folder.
  install(FILES examples/typical.txt DESTINATION examples COMPONENT program)
  find_program(GROFF_EXECUTABLE groff)
  if(GROFF_EXECUTABLE)
    # Plain text: no overstriking for bold or underlined words.
    add_custom_command(OUTPUT MANUAL.txt
      COMMAND ${GROFF_EXECUTABLE} -man -Tascii -P-cbou ${HISTOGRAM_MANUAL_PAGE} > MANUAL.txt
      DEPENDS ${HISTOGRAM_MANUAL_PAGE} VERBATIM)
    add_custom_target(manual_text ALL DEPENDS MANUAL.txt)
    install(FILES ${PROJECT_BINARY_DIR}/MANUAL.txt DESTINATION . COMPONENT program)
  else()
    message(STATUS "groff not found: the zip goes without MANUAL.txt (install groff-base)")
  endif()
  set(CPACK_GENERATOR ZIP)
else()
  install(TARGETS histogram RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
  install(FILES ${HISTOGRAM_MANUAL_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT program)

  set(CPACK_GENERATOR DEB)
  # One package per component: the program, and the library for developers.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL program development)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME histogram)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME histogram-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION [[
library to bin numbers and draw them as SVG or text bar charts
The parts of the histogram program for C++ programs: binning numbers into
bins of equal width between the smallest and the largest (make_histogram,
find_minmax), the SVG bar chart and its element writer (show_histogram_svg,
svg_begin, svg_text, svg_rect, svg_end), the text bar chart
(show_histogram_text) and the program's dialogue (input_data).

This package holds the static library libhistogram.a, its headers under
/usr/include/histogram, a CMake package (find_package(histogram CONFIG),
target histogram::histogram) and the pkg-config module histogram.]])
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The histogram project <histogram@example.org>"
      CACHE STRING "The Maintainer field of the Debian package")
  set(CPACK_DEBIAN_PACKAGE_SECTION math)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianLayout.cmake)
  set(CPACK_HISTOGRAM_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  set(CPACK_HISTOGRAM_RELEASE ${PROJECT_VERSION})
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
    set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)
  endif()
endif()

include(CPack)
