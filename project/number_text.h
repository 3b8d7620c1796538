#pragma once

#include <cstddef>

// The text of the numbers that the charts write.
//
// A double is written as "%g" writes it: six significant digits, rounded to
// nearest with ties to even, no trailing zeros, an exponent of at least two
// digits for very large and very small magnitudes (1e+06), always with a
// point as decimal separator whatever the process locale, and "nan" for
// every not-a-number value, whatever its sign. A count is plain unsigned
// decimal.

// Room for the longest text of either, "-1.79769e+308" or a 64-bit count.
inline constexpr std::size_t NUMBER_TEXT_ROOM = 24;

// Each writes the text at `out`, which has room for NUMBER_TEXT_ROOM
// characters, and returns where it ends.
char* write_number(char* out, double value);
char* write_count(char* out, std::size_t count);
