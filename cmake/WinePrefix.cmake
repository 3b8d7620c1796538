# Under wine (the emulator of the Windows cross build) the tests of a run
# share one wine prefix, a folder of the build that CTest makes before them
# and removes after them (tests/wine_prefix.py): wine's first start in a new
# prefix takes many seconds and must not happen in several tests at once.
function(histogram_share_wine_prefix)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 wine)
  if(NOT wine MATCHES "wine")
    return()
  endif()
  set(prefix ${PROJECT_BINARY_DIR}/wine-prefix)
  set(script ${PROJECT_SOURCE_DIR}/tests/wine_prefix.py)
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(tests)
    set_tests_properties(${tests} PROPERTIES
      FIXTURES_REQUIRED wine_prefix
      ENVIRONMENT "WINEPREFIX=${prefix};WINEDEBUG=-all")
  endif()
  get_property(made GLOBAL PROPERTY HISTOGRAM_WINE_PREFIX_TESTS)
  if(NOT made)
    set_property(GLOBAL PROPERTY HISTOGRAM_WINE_PREFIX_TESTS ON)
    add_test(NAME wine_prefix_create COMMAND ${Python3_EXECUTABLE} ${script} create ${prefix} ${wine})
    add_test(NAME wine_prefix_remove COMMAND ${Python3_EXECUTABLE} ${script} remove ${prefix} ${wine})
    set_tests_properties(wine_prefix_create PROPERTIES FIXTURES_SETUP wine_prefix)
    set_tests_properties(wine_prefix_remove PROPERTIES FIXTURES_CLEANUP wine_prefix)
  endif()
endfunction()
