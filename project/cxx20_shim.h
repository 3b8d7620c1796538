#pragma once

// The two pieces of the C++20 standard library that the program uses and
// libc++ 13 (emscripten 3.1.6's) lacks, under the program's own names: the
// standard's own wherever the library has them.
// - bit_cast: clang's builtin, which later libc++ releases implement it with.
// - to_chars of a double with a format and a precision: musl's printf, exact
//   in every digit and always with a point, writes the same text, as the
//   standard defines that to_chars by printf.

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace histogram {

#if defined(__cpp_lib_bit_cast)
using std::bit_cast;
#else
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
#endif

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
inline std::to_chars_result to_chars(char* first, char* last, double value,
                                     std::chars_format format, int precision) {
    const char* const form = format == std::chars_format::fixed        ? "%.*f"
                             : format == std::chars_format::scientific ? "%.*e"
                             : format == std::chars_format::hex        ? "%.*a"
                                                                       : "%.*g";
    // printf ends its text with a NUL, which to_chars does not write.
    char text[512];
    const int size = std::snprintf(text, sizeof text, form, precision, value);
    if (size < 0 || static_cast<std::size_t>(size) >= sizeof text || size > last - first) {
        return {last, std::errc::value_too_large};
    }
    std::memcpy(first, text, static_cast<std::size_t>(size));
    return {first + size, std::errc{}};
}
#else
inline std::to_chars_result to_chars(char* first, char* last, double value,
                                     std::chars_format format, int precision) {
    return std::to_chars(first, last, value, format, precision);
}
#endif

}  // namespace histogram
