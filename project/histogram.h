#pragma once

#include <cstddef>
#include <vector>

// The memory that make_histogram takes per bin: its count and, while the
// numbers are binned, its lower bound.
inline constexpr std::size_t BYTES_PER_BIN = sizeof(std::size_t) + sizeof(double);

// Sets `min` and `max` to the smallest and the largest number and returns
// true; returns false and leaves both untouched when there are no numbers.
bool find_minmax(const std::vector<double>& numbers, double& min, double& max);

// Counts the numbers into `bin_count` bins of equal width between the smallest
// and the largest number. Bin j takes the numbers from its lower bound
// (included) up to its upper bound (excluded); the last bin takes every number
// that no earlier bin took, the largest among them. Takes a few steps per
// number, whatever the number of bins.
std::vector<std::size_t> make_histogram(const std::vector<double>& numbers, std::size_t bin_count);
