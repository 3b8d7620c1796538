# What cmake/architectures.txt says of the target whose triple is
# CROSS_TRIPLE: sets CROSS_RUNNER (what runs its programs here) and
# CROSS_PACKAGES (the Debian packages that build and run it).
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/architectures.txt rows REGEX "^[^# ]")
foreach(row IN LISTS rows)
  string(REGEX REPLACE " +" ";" fields "${row}")
  list(GET fields 1 triple)
  if(triple STREQUAL CROSS_TRIPLE)
    list(GET fields 3 CROSS_RUNNER)
    list(SUBLIST fields 4 -1 CROSS_PACKAGES)
    list(JOIN CROSS_PACKAGES " " CROSS_PACKAGES)
    return()
  endif()
endforeach()
message(FATAL_ERROR "cmake/architectures.txt has no line for ${CROSS_TRIPLE}")
