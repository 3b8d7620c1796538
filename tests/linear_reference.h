#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "histogram.h"

// The bins make_histogram_linear gives `numbers`, searched once per distinct
// number instead of once per number where numbers repeat, so that many
// repeated numbers in many bins stay cheap to check.
//
// A number's bin depends on nothing but the number, the smallest, the
// largest and the bin count, and {min, max, x} has the very min and max of
// `numbers` (the first found stays, a not-a-number changes neither): the
// linear search of {min, max, x} less that of {min, max} is x's bin.
inline std::vector<std::size_t> linear_bins_per_value(const std::vector<double>& numbers,
                                                      std::size_t bin_count) {
    double min = 0;
    double max = 0;
    if (!find_minmax(numbers, min, max)) {
        return make_histogram_linear(numbers, bin_count);
    }
    std::map<std::uint64_t, std::size_t> repeats;  // by bits: 0.0 and -0.0 apart
    for (const double x : numbers) {
        ++repeats[std::bit_cast<std::uint64_t>(x)];
    }
    if (repeats.size() * 5 >= numbers.size()) {
        return make_histogram_linear(numbers, bin_count);  // few repeats: no cheaper
    }
    const std::vector<std::size_t> ends = make_histogram_linear({min, max}, bin_count);
    std::vector<std::size_t> bins(bin_count, 0);
    for (const auto& [bits, repeat] : repeats) {
        const std::vector<std::size_t> with_x =
            make_histogram_linear({min, max, std::bit_cast<double>(bits)}, bin_count);
        for (std::size_t j = 0; j < bin_count; ++j) {
            bins[j] += (with_x[j] - ends[j]) * repeat;
        }
    }
    return bins;
}
