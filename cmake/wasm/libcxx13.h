// Emscripten 3.1.6 ships libc++ 13, which lacks two things of C++20 that the
// program uses: std::bit_cast (its clang has the builtin that later libc++
// releases implement it with) and std::to_chars for double (musl's printf,
// exact in every digit and always with a point, writes the same text, as the
// standard defines to_chars with a precision by printf). Included ahead of
// every C++ source of the wasm build by cmake/wasm.cmake.
#pragma once

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <system_error>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
namespace std {

#if !defined(__cpp_lib_bit_cast)
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
#endif

inline to_chars_result to_chars(char* first, char* last, double value, chars_format format,
                                int precision) {
    const char* const form = format == chars_format::fixed        ? "%.*f"
                             : format == chars_format::scientific ? "%.*e"
                             : format == chars_format::hex        ? "%.*a"
                                                                  : "%.*g";
    // printf ends its text with a NUL, which to_chars does not write.
    char text[512];
    const int size = std::snprintf(text, sizeof text, form, precision, value);
    if (size < 0 || static_cast<std::size_t>(size) >= sizeof text || size > last - first) {
        return {last, errc::value_too_large};
    }
    std::memcpy(first, text, static_cast<std::size_t>(size));
    return {first + size, errc{}};
}

}  // namespace std
#endif
