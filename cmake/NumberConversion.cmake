# Chooses how the reader converts decimal text to double, for a target that
# compiles project/decimal.h:
# - the standard library's std::from_chars, where it has one for double
#   (libstdc++ 11 and later, MSVC);
# - otherwise the fast_float library (header-only), which standard libraries
#   without one need (libc++ 14, as on Debian 12 and with emscripten): a
#   cross build takes its headers from the build machine;
# - otherwise configuration stops and names the package to install.
include(CheckCXXSourceCompiles)

# Sets HISTOGRAM_HAS_FROM_CHARS_DOUBLE where the standard library converts
# text to double with std::from_chars.
macro(histogram_check_from_chars_double)
  check_cxx_source_compiles([[
    #include <charconv>
    int main() {
      const char text[] = "1.5";
      double value = 0;
      return std::from_chars(text, text + 3, value).ptr == text;
    }]] HISTOGRAM_HAS_FROM_CHARS_DOUBLE)
endmacro()

# fast_float is header-only and only the reader's sources include it: it
# reaches the targets of this build, never the installed library's users.
function(histogram_number_conversion target)
  histogram_check_from_chars_double()
  if(HISTOGRAM_HAS_FROM_CHARS_DOUBLE)
    message(STATUS "Numbers are converted with std::from_chars")
    return()
  endif()
  find_package(FastFloat QUIET CMAKE_FIND_ROOT_PATH_BOTH)
  if(NOT FastFloat_FOUND)
    message(FATAL_ERROR "This standard library cannot convert text to double (no std::from_chars "
      "for double): install fast_float (Debian and Ubuntu: libfast-float-dev, Homebrew: fast_float, "
      "vcpkg: fast-float) and configure again")
  endif()
  if(CMAKE_CROSSCOMPILING)
    # The package's include directory is the build machine's /usr/include,
    # whose other headers must not reach a cross compiler: the target sees
    # fast_float's folder alone.
    get_target_property(include_dirs FastFloat::fast_float INTERFACE_INCLUDE_DIRECTORIES)
    find_path(FAST_FLOAT_HEADERS fast_float/fast_float.h PATHS ${include_dirs}
              NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    set(only_fast_float ${PROJECT_BINARY_DIR}/fast_float_include)
    file(MAKE_DIRECTORY ${only_fast_float})
    file(CREATE_LINK ${FAST_FLOAT_HEADERS}/fast_float ${only_fast_float}/fast_float SYMBOLIC)
    target_include_directories(${target} SYSTEM PUBLIC $<BUILD_INTERFACE:${only_fast_float}>)
  else()
    target_link_libraries(${target} PUBLIC $<BUILD_INTERFACE:FastFloat::fast_float>)
  endif()
  target_compile_definitions(${target} PUBLIC $<BUILD_INTERFACE:HISTOGRAM_HAS_FAST_FLOAT>)
  message(STATUS "Numbers are converted with fast_float ${FastFloat_VERSION}")
endfunction()
