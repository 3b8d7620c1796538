# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) once it has installed the files of
# the Debian packages into their staging folders, one per component: lays out
# what Debian wants beside the program and its manual page, and beside the
# library.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

# The packages an earlier version left in the folder go, so that the folder
# holds one version and a name pattern (histogram_*_amd64.deb) finds it alone.
file(GLOB earlier ${CPACK_PACKAGE_DIRECTORY}/histogram_*.deb
                  ${CPACK_PACKAGE_DIRECTORY}/histogram-dev_*.deb)
if(earlier)
  file(REMOVE ${earlier})
endif()

set(version ${CPACK_PACKAGE_VERSION})
# The changelog's section is the release's, also for the builds after it or
# before its tag, whose versions add the commit.
set(release ${CPACK_HISTOGRAM_RELEASE})

# Debian compresses manual pages and changelogs with gzip -9n: no file name or
# time stamp inside, so a rebuild gives the same bytes.
function(compress file)
  execute_process(COMMAND gzip -9nf ${file} COMMAND_ERROR_IS_FATAL ANY)
endfunction()


# The package's changelog is CHANGELOG.md's section of this version in
# Debian's format: items and paragraphs become "  * " items, the headings go.
file(READ ${CPACK_HISTOGRAM_SOURCE_DIR}/CHANGELOG.md changelog)
string(REPLACE "." "\\." escaped_release "${release}")
if(NOT changelog MATCHES "\n## \\[${escaped_release}\\] - ([0-9]+-[0-9]+-[0-9]+)\n(.*)")
  message(FATAL_ERROR "CHANGELOG.md has no section \"## [${release}] - YYYY-MM-DD\"")
endif()
set(date ${CMAKE_MATCH_1})
string(REGEX REPLACE "\n## .*" "" items "\n${CMAKE_MATCH_2}")
string(REGEX REPLACE "\n###[^\n]*" "" items "${items}")
string(REGEX REPLACE "\n  " "\n    " items "${items}")
string(REGEX REPLACE "\n- " "\n  * " items "${items}")
string(REGEX REPLACE "\n([^ \n])" "\n  * \\1" items "${items}")
string(REGEX REPLACE "\n\n+" "\n" items "${items}")
string(REGEX REPLACE "^\n+" "" items "${items}")
string(REGEX REPLACE "\n+$" "" items "${items}")
execute_process(COMMAND date -u -R -d ${date} OUTPUT_VARIABLE rfc_date
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(root ${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX})
  set(doc ${root}/share/doc/${package})
  if(EXISTS ${root}/share/man/man1/histogram.1)
    compress(${root}/share/man/man1/histogram.1)
  endif()
  file(MAKE_DIRECTORY ${doc})
  file(COPY ${CPACK_HISTOGRAM_SOURCE_DIR}/packaging/copyright DESTINATION ${doc})
  file(WRITE ${doc}/changelog
    "${CPACK_PACKAGE_NAME} (${version}) stable; urgency=medium\n\n"
    "${items}\n\n"
    " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${rfc_date}\n")
  compress(${doc}/changelog)
endforeach()
