#pragma once

#include <cfloat>
#include <cstddef>

// Arithmetic on intermediates with a 64-bit significand.
//
// The bin bounds, the bar widths and the text bar lengths are evaluated with
// a 64-bit significand per operation and rounded to double only where a
// result is stored; plain double arithmetic would give other bins and other
// widths at rounding boundaries (for example -1e308 and 1e308 in two bins).
// On x86-64 `long double` is exactly that format.
static_assert(LDBL_MANT_DIG == 64,
              "this build needs long double with a 64-bit significand (x87 extended format); "
              "on this platform the program would write other numbers");

// A value with a 64-bit significand. Each operation rounds once, to nearest
// with ties to even.
struct Extended {
    long double value;
};

inline Extended extend(double x) { return {x}; }
// Every size_t value is exact with a 64-bit significand.
inline Extended extend(std::size_t n) { return {static_cast<long double>(n)}; }

inline Extended operator+(Extended a, Extended b) { return {a.value + b.value}; }
inline Extended operator-(Extended a, Extended b) { return {a.value - b.value}; }
inline Extended operator*(Extended a, Extended b) { return {a.value * b.value}; }
inline Extended operator/(Extended a, Extended b) { return {a.value / b.value}; }

inline double to_double(Extended x) { return static_cast<double>(x.value); }
// Truncates toward zero; `x` must be finite, not negative and below 2^64.
inline std::size_t truncate_to_size(Extended x) { return static_cast<std::size_t>(x.value); }
