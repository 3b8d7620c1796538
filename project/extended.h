#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "cxx20_shim.h"

// Arithmetic on intermediates with a 64-bit significand.
//
// The bin bounds, the bar widths and the text bar lengths are evaluated with
// a 64-bit significand per operation and rounded to double only where a
// result is stored; plain double arithmetic would give other bins and other
// widths at rounding boundaries (for example -1e308 and 1e308 in two bins).
//
// The arithmetic is done in integers, the same on every platform, rather
// than in `long double`, which has a 64-bit significand only on x86 (x87),
// 113 bits on ARM64 and is double itself on MSVC and Apple's ARM64; on
// x86-64 the integer form is as fast as the x87 over the program's work.
// The tests check it against the x87 and against MPFR.
//
// The operations: `extend` from a double or a size_t (exact), + - * / each
// rounded once to 64 bits, to nearest with ties to even, `to_double`
// rounding the same way, and `truncate_to_size`.

namespace extended {

enum class Kind : std::uint8_t { finite, infinite, nan };

// A finite value is significand * 2^(exponent - 63), with the significand's
// top bit set unless the value is zero. The exponent is an int32_t, far wider
// than the x87's 15 bits, so no expression of the program can overflow it
// (nor would the x87's, since every operand comes from a double or a size_t).
//
// Zeros and infinities carry their sign as the x87 does. A not-a-number value
// carries only its sign: the program writes every one of them as "nan", so
// payloads are not kept. Operations that create one (0/0, inf - inf, 0 * inf)
// make it negative, as the x87's default not-a-number value is.
struct Extended {
    std::uint64_t significand;
    std::int32_t exponent;
    bool negative;
    Kind kind;
};

namespace detail {

constexpr std::uint64_t TOP_BIT = std::uint64_t{1} << 63;

constexpr Extended zero(bool negative) { return {0, 0, negative, Kind::finite}; }
constexpr Extended infinity(bool negative) { return {0, 0, negative, Kind::infinite}; }
constexpr Extended not_a_number(bool negative) { return {0, 0, negative, Kind::nan}; }
// The result of an invalid operation.
constexpr Extended invalid() { return not_a_number(true); }

constexpr bool is_zero(Extended x) { return x.kind == Kind::finite && x.significand == 0; }

// Rounds the 128-bit significand `high`:`low` (top bit of `high` set) to its
// upper 64 bits, to nearest with ties to even.
constexpr Extended round_wide(bool negative, std::int32_t exponent, std::uint64_t high,
                              std::uint64_t low) {
    if (low > TOP_BIT || (low == TOP_BIT && (high & 1) != 0)) {
        ++high;
        if (high == 0) {  // carried out of the top bit: 1.111... became 10.000...
            high = TOP_BIT;
            ++exponent;
        }
    }
    return {high, exponent, negative, Kind::finite};
}

// `value` shifted right by `shift` >= 64 bits into the low word; bits that
// fall off the end are kept as a set lowest bit ("sticky"), which is all that
// rounding needs of them.
constexpr std::uint64_t shift_right_far(std::uint64_t value, std::int32_t shift) {
    if (shift == 64) {
        return value;
    }
    if (shift < 128) {
        return (value >> (shift - 64)) | ((value << (128 - shift)) != 0 ? 1 : 0);
    }
    return value != 0 ? 1 : 0;
}

// The sum of two finite non-zero values, |a| >= |b|.
constexpr Extended add_magnitudes(Extended a, Extended b) {
    // b's significand aligned to a's exponent, as the 128-bit b_high:b_low.
    const std::int32_t distance = a.exponent - b.exponent;
    std::uint64_t b_high = 0;
    std::uint64_t b_low = 0;
    if (distance < 64) {
        b_high = b.significand >> distance;
        b_low = (b.significand << 1) << (63 - distance);  // 0 for a distance of 0
    } else {
        b_low = shift_right_far(b.significand, distance);
    }
    std::int32_t exponent = a.exponent;
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    if (a.negative == b.negative) {
        high = a.significand + b_high;
        low = b_low;
        if (high < a.significand) {
            // A carry out of the top bit: shift the 129-bit sum right by one.
            low = (low >> 1) | (high << 63) | (low & 1);
            high = (high >> 1) | TOP_BIT;
            ++exponent;
        }
    } else {
        low = 0 - b_low;
        high = a.significand - b_high - (b_low != 0 ? 1 : 0);
        if (high == 0) {
            if (low == 0) {
                return zero(false);  // x - x is +0 when rounding to nearest
            }
            high = low;
            low = 0;
            exponent -= 64;
        }
        // Cancellation of many bits happens only for exponents at most one
        // apart, where nothing was lost to the sticky bit.
        const int shift = std::countl_zero(high);
        high = (high << shift) | ((low >> 1) >> (63 - shift));
        low <<= shift;
        exponent -= shift;
    }
    return round_wide(a.negative, exponent, high, low);
}

constexpr bool magnitude_less(Extended a, Extended b) {
    return a.exponent < b.exponent || (a.exponent == b.exponent && a.significand < b.significand);
}

constexpr bool is_finite_non_zero(Extended x) {
    return x.kind == Kind::finite && x.significand != 0;
}

constexpr Extended add_special(Extended a, Extended b) {
    if (a.kind == Kind::nan) {
        return a;
    }
    if (b.kind == Kind::nan) {
        return b;
    }
    if (a.kind == Kind::infinite) {
        return b.kind == Kind::infinite && b.negative != a.negative ? invalid() : a;
    }
    if (b.kind == Kind::infinite) {
        return b;
    }
    if (is_zero(a)) {
        return is_zero(b) ? zero(a.negative && b.negative) : b;
    }
    return a;  // b is zero
}

constexpr Extended add(Extended a, Extended b) {
    if (!is_finite_non_zero(a) || !is_finite_non_zero(b)) {
        return add_special(a, b);
    }
    return magnitude_less(a, b) ? add_magnitudes(b, a) : add_magnitudes(a, b);
}

// The 128-bit product of two 64-bit integers, from their 32-bit halves.
constexpr void multiply_wide(std::uint64_t a, std::uint64_t b, std::uint64_t& high,
                             std::uint64_t& low) {
    const std::uint64_t a_low = a & 0xFFFFFFFF;
    const std::uint64_t a_high = a >> 32;
    const std::uint64_t b_low = b & 0xFFFFFFFF;
    const std::uint64_t b_high = b >> 32;
    const std::uint64_t low_low = a_low * b_low;
    const std::uint64_t low_high = a_low * b_high;
    const std::uint64_t high_low = a_high * b_low;
    const std::uint64_t high_high = a_high * b_high;
    const std::uint64_t middle =
        (low_low >> 32) + (low_high & 0xFFFFFFFF) + (high_low & 0xFFFFFFFF);
    low = (middle << 32) | (low_low & 0xFFFFFFFF);
    high = high_high + (low_high >> 32) + (high_low >> 32) + (middle >> 32);
}

constexpr Extended multiply_special(Extended a, Extended b) {
    const bool negative = a.negative != b.negative;
    if (a.kind == Kind::nan) {
        return a;
    }
    if (b.kind == Kind::nan) {
        return b;
    }
    if (a.kind == Kind::infinite || b.kind == Kind::infinite) {
        return is_zero(a) || is_zero(b) ? invalid() : infinity(negative);
    }
    return zero(negative);
}

constexpr Extended multiply(Extended a, Extended b) {
    if (!is_finite_non_zero(a) || !is_finite_non_zero(b)) {
        return multiply_special(a, b);
    }
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    multiply_wide(a.significand, b.significand, high, low);
    // The product of two significands in [1, 2) lies in [1, 4): normalise
    // it by shifting left once when it is below 2.
    std::int32_t exponent = a.exponent + b.exponent + 1;
    if ((high & TOP_BIT) == 0) {
        high = (high << 1) | (low >> 63);
        low <<= 1;
        --exponent;
    }
    return round_wide(a.negative != b.negative, exponent, high, low);
}

}  // namespace detail

inline Extended extend(double x) {
    const auto bits = histogram::bit_cast<std::uint64_t>(x);
    const bool negative = (bits >> 63) != 0;
    const auto biased = static_cast<std::int32_t>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0x7FF) {
        return fraction == 0 ? detail::infinity(negative) : detail::not_a_number(negative);
    }
    if (biased == 0) {
        if (fraction == 0) {
            return detail::zero(negative);
        }
        const int shift = std::countl_zero(fraction);  // subnormal: fraction * 2^-1074
        return {fraction << shift, -1074 + 63 - shift, negative, Kind::finite};
    }
    return {(fraction << 11) | detail::TOP_BIT, biased - 1023, negative, Kind::finite};
}

// Every size_t value is exact with a 64-bit significand.
inline Extended extend(std::size_t n) {
    if (n == 0) {
        return detail::zero(false);
    }
    const auto value = static_cast<std::uint64_t>(n);
    const int shift = std::countl_zero(value);
    return {value << shift, 63 - shift, false, Kind::finite};
}

inline Extended operator+(Extended a, Extended b) { return detail::add(a, b); }
inline Extended operator-(Extended a, Extended b) {
    if (b.kind != Kind::nan) {
        b.negative = !b.negative;
    }
    return detail::add(a, b);
}
inline Extended operator*(Extended a, Extended b) { return detail::multiply(a, b); }
// Division is used once per bin, not per number, and stays out of line.
Extended operator/(Extended a, Extended b);

// Rounds once, straight from 64 bits to the 53 of a double or to the fewer
// bits of a subnormal double, to nearest with ties to even.
inline double to_double(Extended x) {
    const std::uint64_t sign = x.negative ? detail::TOP_BIT : 0;
    constexpr std::uint64_t infinity_bits = std::uint64_t{0x7FF} << 52;
    if (x.kind == Kind::nan) {
        return histogram::bit_cast<double>(sign | infinity_bits | (std::uint64_t{1} << 51));
    }
    if (x.kind == Kind::infinite || x.exponent > 1023) {
        return histogram::bit_cast<double>(sign | infinity_bits);
    }
    if (x.significand == 0) {
        return histogram::bit_cast<double>(sign);
    }
    // Bits of the significand below a double's last place: 11 for a normal
    // double, more for a subnormal one (down to 2^-1074).
    const std::int32_t dropped = x.exponent >= -1022 ? 11 : -1011 - x.exponent;
    if (dropped >= 64) {
        // At most half of the smallest subnormal: above it rounds up to that.
        return histogram::bit_cast<double>(sign |
                                           (dropped == 64 && x.significand > detail::TOP_BIT));
    }
    std::uint64_t kept = x.significand >> dropped;
    const std::uint64_t rest = x.significand << (64 - dropped);
    kept += (rest > detail::TOP_BIT) | ((rest == detail::TOP_BIT) & kept);
    if (dropped > 11) {
        // A subnormal's bits are its kept significand; one that rounded up
        // to 2^52 lands on the smallest normal double, exponent field 1.
        return histogram::bit_cast<double>(sign | kept);
    }
    // `kept` holds the hidden bit 2^52, or 2^53 when rounding carried out,
    // which steps the exponent field up by one; past 1023 it makes infinity.
    const auto biased = static_cast<std::uint64_t>(x.exponent + 1023);
    return histogram::bit_cast<double>(sign | ((biased << 52) + (kept - (std::uint64_t{1} << 52))));
}

// Truncates toward zero; `x` must be finite, not negative and below 2^64
// (outside that, not-a-number and values below 1 give 0, larger ones the
// largest size_t).
inline std::size_t truncate_to_size(Extended x) {
    if (x.kind == Kind::nan) {
        return 0;
    }
    if (x.kind == Kind::infinite) {
        return x.negative ? 0 : SIZE_MAX;
    }
    if (x.negative || x.significand == 0 || x.exponent < 0) {
        return 0;
    }
    if (x.exponent >= std::numeric_limits<std::size_t>::digits) {
        return SIZE_MAX;
    }
    return static_cast<std::size_t>(x.significand >> (63 - x.exponent));
}

}  // namespace extended

using extended::extend;
using extended::Extended;
using extended::to_double;
using extended::truncate_to_size;
