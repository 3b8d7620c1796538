#include "number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "cxx20_shim.h"

namespace {

constexpr std::uint64_t SIX_DIGITS = 1000000;

// A whole number below 2^63: its digits below 10^6, else six significant
// digits rounded half to even and an exponent. The text std::to_chars gives
// in a fraction of its time; most numbers of a chart are whole.
char* write_whole_number(char* out, std::uint64_t magnitude, bool negative) {
    if (negative) {
        *out++ = '-';
    }
    if (magnitude < SIX_DIGITS) {
        return std::to_chars(out, out + NUMBER_TEXT_ROOM - 1, magnitude).ptr;
    }
    // Found by multiplying, not dividing: a 64-bit division is slow. Below
    // 2^63 the divisor stays at most 10^13, so 10^6 times it fits.
    int exponent = 5;
    std::uint64_t divisor = 1;
    while (magnitude >= SIX_DIGITS * divisor) {
        divisor *= 10;
        ++exponent;
    }
    std::uint64_t kept = magnitude / divisor;
    const std::uint64_t dropped = magnitude - kept * divisor;
    if (2 * dropped > divisor || (2 * dropped == divisor && kept % 2 == 1)) {
        ++kept;
    }
    if (kept == SIX_DIGITS) {
        kept /= 10;
        ++exponent;
    }
    while (kept % 10 == 0) {
        kept /= 10;  // %g drops trailing zeros
    }
    char digits[NUMBER_TEXT_ROOM]{};
    char* const end = std::to_chars(std::begin(digits), std::end(digits), kept).ptr;
    *out++ = digits[0];
    if (end - digits > 1) {
        *out++ = '.';
        out = std::copy(digits + 1, end, out);
    }
    const std::string_view exponent_sign = exponent < 10 ? "e+0" : "e+";
    out = std::copy(exponent_sign.begin(), exponent_sign.end(), out);
    return std::to_chars(out, out + 4, exponent).ptr;
}

}  // namespace

char* write_number(char* out, double value) {
    // std::to_chars ignores the process locale, which the chart switches.
    if (std::isnan(value)) {
        constexpr std::string_view NAN_TEXT = "nan";
        return std::copy(NAN_TEXT.begin(), NAN_TEXT.end(), out);
    }
    const double magnitude = std::fabs(value);
    // Tested by truncating to an integer and back, not with std::floor,
    // which the baseline x86-64 instruction set lacks and calls out for.
    if (magnitude < 0x1p63) {
        const auto whole = static_cast<std::uint64_t>(magnitude);
        if (static_cast<double>(whole) == magnitude) {
            return write_whole_number(out, whole, std::signbit(value));
        }
    }
    return histogram::to_chars(out, out + NUMBER_TEXT_ROOM, value, std::chars_format::general, 6)
        .ptr;
}

char* write_count(char* out, std::size_t count) {
    return std::to_chars(out, out + NUMBER_TEXT_ROOM, count).ptr;
}
