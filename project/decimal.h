#pragma once

#include <charconv>
#include <system_error>

// The one conversion of decimal text to double that the reader uses, chosen
// when the program is configured: the fast_float library where it is
// installed (its conversion is inlined into the reader's loop and is faster
// than the standard library's), else the standard library's std::from_chars.
// Both round correctly to nearest, so both give the same doubles; this
// function gives them the same behaviour at the edges as well.
#if defined(HISTOGRAM_HAS_FAST_FLOAT)
#include <fast_float/fast_float.h>
#include <cmath>
#endif

struct DecimalResult {
    const char* end;
    std::errc error;
};

// Converts the longest prefix of [first, last) that is a number in the
// notation of std::from_chars (chars_format::general: an optional minus sign,
// no plus sign, digits with an optional point and exponent; "inf" and "nan"
// are taken too, so callers that want digits look at the first character).
// A magnitude beyond the largest double reports result_out_of_range and
// leaves `value` as it was. A magnitude below the smallest subnormal either
// gives a zero of the sign or reports result_out_of_range.
inline DecimalResult parse_decimal(const char* first, const char* last, double& value) noexcept {
#if defined(HISTOGRAM_HAS_FAST_FLOAT)
    double converted = 0.0;
    const auto [end, error] = fast_float::from_chars(first, last, converted);
    if (error != std::errc{}) {
        return {end, error};
    }
    // fast_float gives an infinity for digits beyond the largest double,
    // where std::from_chars reports the range; the spellings of infinity
    // start with a letter.
    const char lead = *first == '-' ? first[1] : *first;
    if (std::isinf(converted) && lead != 'i' && lead != 'I') {
        return {end, std::errc::result_out_of_range};
    }
    value = converted;
    return {end, error};
#else
    const auto [end, error] = std::from_chars(first, last, value);
    return {end, error};
#endif
}
