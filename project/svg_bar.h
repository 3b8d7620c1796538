#pragma once

#include <cstddef>

// The width of a count's bar, count / max_count * 350 with the quotient kept
// to a 64-bit significand into the product; every bar is 0 divided by 0, not
// a number, when all counts are 0. Kept apart from svg.h for its tests: the
// installed header offers the chart alone.
double bar_width(std::size_t count, double max_count);
