#pragma once

#include <array>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "cxx20_shim.h"

// The one conversion of decimal text to double that the reader uses: the
// standard library's std::from_chars, or where the standard library has none
// for double (libc++ 14) the fast_float library, chosen when the program is
// configured (cmake/NumberConversion.cmake). Both round correctly to
// nearest, so both give the same doubles; this function gives them the same
// behaviour at the edges as well.
#if defined(HISTOGRAM_HAS_FAST_FLOAT)
#include <fast_float/fast_float.h>
#include <cmath>
#endif

// Both libraries take a fast path for digits m and an exponent k with
// m < 2^53 and |k| <= 22: m and 10^k are exact doubles, and one
// multiplication (or division) rounded to double gives the correctly rounded
// value. Where that operation runs in x87 registers it is rounded to a
// 64-bit significand first and to double only when it is stored: one ulp off
// for about 1 in 2000 such numbers (3.97934748e25). The x87's precision
// control set to 53 bits makes it round once, to double: its operands and
// results are far from the ends of double's exponent range, where the x87's
// wider exponent would still round twice. The library's other paths work in
// integers and are unaffected. The control word goes back to what it was at
// once, for the caller's own `long double` arithmetic. This is the one place
// that knows of the x87.
//
// Whether the conversion runs on the x87 depends on how the converter was
// compiled, not on this program's flags. fast_float is a header, compiled
// with them: FLT_EVAL_METHOD tells (2 on 32-bit x86 built for the x87, as
// Debian's i386 baseline, which does not promise SSE2, and 32-bit Windows).
// std::from_chars on 32-bit x86 is the prebuilt library's, compiled for the
// x87 even when the program is built with -msse2 -mfpmath=sse (where
// FLT_EVAL_METHOD is 0): there the switch is always made. Where a library
// was built for SSE the switch changes nothing, since SSE arithmetic does
// not read the x87's control word.
#if defined(__i386__) && defined(__GNUC__) && !defined(HISTOGRAM_HAS_FAST_FLOAT)
#define HISTOGRAM_CONVERSION_ON_X87 1
#else
#define HISTOGRAM_CONVERSION_ON_X87 (FLT_EVAL_METHOD != 0 && FLT_EVAL_METHOD != 1)
#endif

namespace decimal_conversion {

#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)

// The x87 control word: bits 8 and 9 select the precision, 0b10 53 bits.
// The switch is there on x86-64 as well, where the tests check it.
struct Precision {
    std::uint16_t saved;
};

inline constexpr std::uint16_t PRECISION_BITS = 0x0300;
inline constexpr std::uint16_t PRECISION_53_BITS = 0x0200;

// `operand` passes through memory after the switch, so the arithmetic on it
// comes after; the clobber of memory keeps the loads of the text after it.
inline Precision enter_double_precision(double& operand) noexcept {
    Precision precision{};
    __asm__ volatile("fnstcw %0" : "=m"(precision.saved));
    const std::uint16_t double_precision =
        static_cast<std::uint16_t>((precision.saved & ~PRECISION_BITS) | PRECISION_53_BITS);
    __asm__ volatile("fldcw %1" : "+m"(operand) : "m"(double_precision) : "memory");
    return precision;
}

// `result` passes through memory first, so its arithmetic is done before the
// precision is restored.
inline void leave_double_precision(Precision precision, double& result) noexcept {
    __asm__ volatile("fldcw %1" : "+m"(result) : "m"(precision.saved) : "memory");
}

#elif FLT_EVAL_METHOD != 0 && FLT_EVAL_METHOD != 1
#error "double arithmetic with excess precision on a machine whose precision control is unknown"
#endif

// Applies `operation` to `value`, its double arithmetic rounded once, to
// double.
template <class Operation>
inline void rounding_once(double& value, Operation operation) noexcept {
#if HISTOGRAM_CONVERSION_ON_X87
    const Precision precision = enter_double_precision(value);
    operation(value);
    leave_double_precision(precision, value);
#else
    operation(value);
#endif
}

inline auto library_from_chars(const char* first, const char* last, double& value) noexcept {
#if defined(HISTOGRAM_HAS_FAST_FLOAT)
    return fast_float::from_chars(first, last, value);
#else
    return std::from_chars(first, last, value);
#endif
}

}  // namespace decimal_conversion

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
// gives a zero of the sign or reports result_out_of_range. The value is the
// correctly rounded double on every machine.
inline DecimalResult parse_decimal(const char* first, const char* last, double& value) noexcept {
    double converted = 0.0;
    const char* end = first;
    std::errc error{};
    decimal_conversion::rounding_once(converted, [&](double& target) {
        const auto result = decimal_conversion::library_from_chars(first, last, target);
        end = result.ptr;
        error = result.ec;
    });
    if (error != std::errc{}) {
        return {end, error};
    }
#if defined(HISTOGRAM_HAS_FAST_FLOAT)
    // fast_float gives an infinity for digits beyond the largest double,
    // where std::from_chars reports the range; the spellings of infinity
    // start with a letter.
    const char lead = *first == '-' ? first[1] : *first;
    if (std::isinf(converted) && lead != 'i' && lead != 'I') {
        return {end, std::errc::result_out_of_range};
    }
#endif
    value = converted;
    return {end, error};
}

// The shape that nearly every number in a file has, converted without the
// library: an optional minus sign, digits, and optionally a point and more
// digits, with at most 7 bytes before the point (or the end) and at most 8
// digits after it, within 16 bytes together with the byte that ends it. Its digits w, as an
// integer, are then below 10^15 < 2^53, so w and 10^k (k the digits after the point) are exact
// doubles and one division, rounded to nearest, gives the correctly rounded
// value of w / 10^k (Clinger's fast path). That is the value every correct
// conversion gives, as long as the rounding mode is to nearest, which the
// program never changes, and the division is rounded once, to double, which
// FLT_EVAL_METHOD 0 promises: the program's own division, compiled with its
// flags, in SSE registers on 32-bit x86 built with -mfpmath=sse. Where the
// program's double arithmetic runs on the x87 the path is off and leaves
// every number to the library: the x87 would round the division twice
// (0.250111), and with the precision switched around it, or even without,
// the path reads no faster there than the library does.
//
// The 16 bytes are read as two 64-bit words and each step works on all their
// bytes at once, with no loop over the digits: where the point and the end
// are follows from the words with a few operations, so the search for the
// next number need not wait for the conversion of this one.
namespace short_decimal {

inline constexpr int WINDOW = 16;
inline constexpr int MAX_POINT = 7;  // the last byte that may hold the point
inline constexpr int MAX_FRACTION_DIGITS = 8;
inline constexpr bool DIVISION_ROUNDS_ONCE = FLT_EVAL_METHOD == 0;

inline constexpr std::array<std::uint64_t, MAX_FRACTION_DIGITS + 1> SCALES = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
inline constexpr std::array<double, MAX_FRACTION_DIGITS + 1> POWERS_OF_TEN = {
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
static_assert(MAX_POINT + MAX_FRACTION_DIGITS <= 15, "w stays below 10^15 < 2^53");

// The eight bytes at `p`, the first in the lowest byte whatever the machine's
// byte order (compilers make this one load where it is the native order).
inline std::uint64_t load_eight(const char* p) {
    unsigned char bytes[8];
    std::memcpy(bytes, p, sizeof bytes);
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i) {
        word = word << 8 | bytes[i];
    }
    return word;
}

struct Window {
    std::uint64_t low;   // bytes 0 to 7
    std::uint64_t high;  // bytes 8 to 15
};

// The first 16 bytes from `first`, zero bytes where the text ends before.
inline Window load_window(const char* first, const char* last) {
    if (last - first >= WINDOW) {
        return {load_eight(first), load_eight(first + 8)};
    }
    char bytes[WINDOW] = {};
    if (first != last) {  // a stream buffer without a get area gives two null pointers
        std::memcpy(bytes, first, static_cast<std::size_t>(last - first));
    }
    return {load_eight(bytes), load_eight(bytes + 8)};
}

// One bit per byte of `word`, the lowest for its first byte, set where the
// byte is not a digit. Each byte is tested on its own seven low bits, whose
// sums stay below 256: no carry reaches the next byte.
inline std::uint32_t non_digit_bits(std::uint64_t word) {
    constexpr std::uint64_t HIGH = 0x8080808080808080;
    const std::uint64_t low = word & ~HIGH;
    const std::uint64_t from_zero = low + 0x5050505050505050;    // top bit: at least '0'
    const std::uint64_t beyond_nine = low + 0x4646464646464646;  // top bit: above '9'
    const std::uint64_t not_digit = (word | ~from_zero | beyond_nine) & HIGH;
    // Gathers the eight top bits into the top byte.
    return static_cast<std::uint32_t>((not_digit * 0x0002040810204081) >> 56);
}

// The value of the first `count` (0 to 8) bytes of `word`, which are digits.
inline std::uint64_t digits_value(std::uint64_t word, int count) {
    // Those digits move to the top bytes, the rest out of the word; two
    // shifts, because one of 64 bits is undefined.
    const int shift = 32 - 4 * count;
    std::uint64_t v = ((word - 0x3030303030303030) << shift) << shift;
    // Pairs of digits, then fours, then all eight, in the lowest 32 bits.
    v = v * 10 + (v >> 8);
    v = (((v & 0x000000FF000000FF) * (100 + (std::uint64_t{1000000} << 32))) +
         (((v >> 16) & 0x000000FF000000FF) * (1 + (std::uint64_t{10000} << 32)))) >>
        32;
    return v & 0xFFFFFFFF;
}

// The eight bytes of the window from byte `at` + 1 (`at` at most 7).
inline std::uint64_t bytes_after(Window window, int at) {
    const int shift = 8 * at;
    return (window.low >> shift >> 8) | (window.high << (56 - shift));
}

}  // namespace short_decimal

// Converts the number of the short shape above at `first`, if there is one
// and it ends before `last`, and returns where its text ends; returns
// nullptr, leaving `value` alone, where the text has another shape (more
// digits, no digits, a plus sign) or reaches `last`. What follows the end is
// the caller's to judge: an exponent, for one, makes it another number.
inline const char* parse_short_decimal(const char* first, const char* last,
                                       double& value) noexcept {
    using namespace short_decimal;
    if constexpr (!DIVISION_ROUNDS_ONCE) {
        return nullptr;
    }
    const Window window = load_window(first, last);
    const bool negative = (window.low & 0xFF) == '-';
    const int sign = negative ? 1 : 0;
    // The bytes that are not digits, the sign left out; bit 16 stands for
    // what follows the window, where the number may go on.
    const std::uint32_t stops =
        ((non_digit_bits(window.low) | non_digit_bits(window.high) << 8 | 1u << WINDOW) &
         ~static_cast<std::uint32_t>(sign));
    const int point = std::countr_zero(stops);
    if (point > MAX_POINT) {
        return nullptr;
    }
    const int integer_digits = point - sign;
    int end = point;
    int fraction_digits = 0;
    std::uint64_t fraction_bytes = 0;
    if (((window.low >> 8 * point) & 0xFF) == '.') {
        end = std::countr_zero(stops & (stops - 1));
        fraction_digits = end - point - 1;
        if (end == WINDOW || fraction_digits > MAX_FRACTION_DIGITS) {
            return nullptr;
        }
        fraction_bytes = bytes_after(window, point);
    }
    const int digits = integer_digits + fraction_digits;
    if (digits == 0 || end >= last - first) {
        return nullptr;
    }
    const std::uint64_t integer_bytes = window.low >> 8 * sign;
    std::uint64_t w = 0;
    if (digits <= 8) {
        // Both parts' digits in one word, the point left out.
        const std::uint64_t integer_part =
            integer_bytes & ((std::uint64_t{1} << 8 * integer_digits) - 1);
        w = digits_value(integer_part | fraction_bytes << 8 * integer_digits, digits);
    } else {
        w = digits_value(integer_bytes, integer_digits) * SCALES[fraction_digits] +
            digits_value(fraction_bytes, fraction_digits);
    }
    // Signs come in no order a branch predictor could learn: no branch on it.
    // -0.0 for "-0" and "-0.000", as every conversion gives.
    const double magnitude =
        static_cast<double>(static_cast<std::int64_t>(w)) / POWERS_OF_TEN[fraction_digits];
    value = histogram::bit_cast<double>(histogram::bit_cast<std::uint64_t>(magnitude) |
                                        static_cast<std::uint64_t>(negative) << 63);
    return first + end;
}
