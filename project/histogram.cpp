#include "histogram.h"

#include "extended.h"

bool find_minmax(const std::vector<double>& numbers, double& min, double& max) {
    if (numbers.empty()) {
        return false;
    }
    min = numbers[0];
    max = numbers[0];
    for (const double x : numbers) {
        if (min > x) {
            min = x;
        } else if (x > max) {
            max = x;
        }
    }
    return true;
}

namespace {

// The difference max - min keeps its 64-bit significand, so a span beyond the
// largest double still gives a finite width.
double bin_width(double min, double max, std::size_t bin_count) {
    return to_double((extend(max) - extend(min)) / extend(static_cast<double>(bin_count)));
}

// The lower bound of bin j, which is also the upper bound of bin j - 1:
// rounded to double once, after the addition.
double bin_bound(double min, std::size_t j, double bin_size) {
    return to_double(extend(min) + extend(j) * extend(bin_size));
}

}  // namespace

std::vector<std::size_t> make_histogram(const std::vector<double>& numbers, std::size_t bin_count) {
    std::vector<std::size_t> bins(bin_count, 0);
    if (bin_count == 0) {
        return bins;  // no bin could take a number
    }
    double min = 0.0;
    double max = 0.0;
    find_minmax(numbers, min, max);
    const double bin_size = bin_width(min, max, bin_count);
    for (const double number : numbers) {
        bool found = false;
        for (std::size_t j = 0; j < bin_count - 1 && !found; ++j) {
            const double lo = bin_bound(min, j, bin_size);
            const double hi = bin_bound(min, j + 1, bin_size);
            if (lo <= number && number < hi) {
                ++bins[j];
                found = true;
            }
        }
        if (!found) {
            ++bins[bin_count - 1];
        }
    }
    return bins;
}
