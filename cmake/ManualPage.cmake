# The manual page as a build installs it. Its footer names the build's
# version (cmake/BuildVersion.cmake), which is the release's only on the
# release's own commit. The footer's middle is the release's date, which
# another commit's page leaves out: it is not that commit's, and at 80
# columns a version with its commit runs into it.
#
# `cmake -DSOURCE=<page> -DOUTPUT=<page> -DRELEASE=2.0.0 -DVERSION=<version>
# -P ManualPage.cmake` writes the page for that version.

# Writes the page `source`, whose title line names `release`, to `output`
# for the build's `version`.
function(histogram_manual_page source output release version)
  file(READ ${source} page)
  if(NOT version STREQUAL release)
    string(REGEX REPLACE "^(\\.TH [^ ]+ [^ ]+) [^ ]+ \"histogram ${release}\""
           "\\1 \"\" \"histogram ${version}\"" page "${page}")
  endif()
  file(CONFIGURE OUTPUT ${output} CONTENT "${page}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  histogram_manual_page(${SOURCE} ${OUTPUT} ${RELEASE} ${VERSION})
endif()
