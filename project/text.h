#pragma once

#include <cstddef>
#include <vector>

// Writes the first `bin_count` bins to standard output as a text chart, one
// line per bin: a count below 100 right-aligned in three columns and " | ",
// then a bar of asterisks. Bars keep their true length while the largest count
// fits in 76 columns and are scaled down to at most 76 otherwise. Each line is
// flushed as it is written.
void show_histogram_text(const std::vector<std::size_t>& bins, std::size_t bin_count);
