#pragma once

#include <cstddef>
#include <vector>

// What make_histogram does, a run of numbers at a time, for numbers whose
// range is known before they come: the second of two passes over a file
// (file_passes.h), where the numbers are never all in memory.

// The smallest and the largest of the numbers so far, as find_minmax takes
// them from the first on: each replaced only by a number strictly beyond it,
// so that of equal ones (0 and -0) the first stays, and a not-a-number that
// comes first stays for good (it compares false with every number).
struct Range {
    double smallest;
    double largest;
};

void widen(Range& range, double x);

// What guesses a number's bin: the first bound, the count of bins per unit
// of the numbers and the index of the last bin.
struct BinEstimate {
    double min;
    double per_unit;
    std::size_t last;
};

// The bounds of the bins of a range and how a number finds its bin.
struct BinCounter {
    // lo(0) .. lo(last), then infinity above the last bin.
    std::vector<double> bounds;
    BinEstimate estimate;
    // A finite smallest number and width: the bounds never decrease, and a
    // guess is confirmed or searched for; otherwise the bins are scanned.
    bool monotone;
};

// The counter of `bin_count` bins (at least 1) between `min` and `max`.
BinCounter bin_counter(double min, double max, std::size_t bin_count);

// Counts the numbers of [first, last) into `bins`.
void count_into(const BinCounter& counter, const double* first, const double* last,
                std::vector<std::size_t>& bins);
