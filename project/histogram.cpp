#include "histogram.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "extended.h"
#include "histogram_internal.h"
#include "memory_limit.h"
#include "processors.h"
#include "workers.h"

void widen(Range& range, double x) {
    if (range.smallest > x) {
        range.smallest = x;
    } else if (x > range.largest) {
        range.largest = x;
    }
}

namespace {

Range range_of(const double* first, const double* last, Range range) {
    for (; first != last; ++first) {
        widen(range, *first);
    }
    return range;
}

// Below this many numbers, threads cost more than they save.
constexpr std::size_t FEWEST_PER_PART = std::size_t{1} << 20;

// How many parts of the numbers run on threads of their own: one per
// processor and FEWEST_PER_PART numbers, as long as each part's own bins
// stay small beside its numbers, and the memory that the numbers and the
// bins leave holds the threads beyond the calling one.
std::size_t parts_for(std::size_t count, std::size_t bin_count) {
    if (count < 2 * FEWEST_PER_PART || bin_count > FEWEST_PER_PART / 8) {
        return 1;
    }
    const std::size_t wanted = std::min(usable_processors(), count / FEWEST_PER_PART);
    if (wanted < 2) {
        return 1;
    }
    const std::uint64_t bin_bytes = std::uint64_t{bin_count} * sizeof(std::size_t);
    const std::uint64_t held = std::uint64_t{count} * sizeof(double) + bin_bytes;
    return 1 + threads_with_room(wanted - 1, THREAD_MEMORY + bin_bytes,
                                 memory_available(memory_figures(), held));
}

// The numbers of part k of `parts`.
const double* part_begin(const std::vector<double>& numbers, std::size_t parts, std::size_t k) {
    return numbers.data() + numbers.size() / parts * k;
}
const double* part_end(const std::vector<double>& numbers, std::size_t parts, std::size_t k) {
    return k + 1 == parts ? numbers.data() + numbers.size() : part_begin(numbers, parts, k + 1);
}

// find_minmax on `parts` threads: each part starts from the first number,
// which every number of the whole run meets first, so that the parts' ranges
// merge, in order, into the whole run's.
Range parallel_range(const std::vector<double>& numbers, std::size_t parts) {
    const Range first{numbers[0], numbers[0]};
    std::vector<Range> ranges(parts, first);
    run_parts(parts, [&](std::size_t k) {
        ranges[k] = range_of(part_begin(numbers, parts, k), part_end(numbers, parts, k), first);
    });
    Range range = first;
    for (const Range& part : ranges) {
        widen(range, part.smallest);
        widen(range, part.largest);
    }
    return range;
}

}  // namespace

bool find_minmax(const std::vector<double>& numbers, double& min, double& max) {
    if (numbers.empty()) {
        return false;
    }
    const std::size_t parts = parts_for(numbers.size(), 1);
    const Range range = parts > 1 ? parallel_range(numbers, parts)
                                  : range_of(numbers.data(), numbers.data() + numbers.size(),
                                             {numbers[0], numbers[0]});
    min = range.smallest;
    max = range.largest;
    return true;
}

namespace {

// The width of every bin. The difference max - min keeps its 64-bit
// significand, so a span beyond the largest double still gives a finite width.
double bin_size(double min, double max, std::size_t bin_count) {
    return to_double((extend(max) - extend(min)) / extend(static_cast<double>(bin_count)));
}

// The lower bound of bin j, which is also the upper bound of bin j - 1:
// rounded to double once, after the addition.
double bin_bound(double min, std::size_t j, double bin_size) {
    return to_double(extend(min) + extend(j) * extend(bin_size));
}

// A first guess at the bin, within [0, last]. Its rounding, or an overflow
// for spans beyond the largest double, can put it a bin off, which the test
// against the bounds catches. A not-a-number guess becomes 0.
std::size_t estimate_bin(const BinEstimate& estimate, double number) {
    double guess = (number - estimate.min) * estimate.per_unit;
    guess = guess > 0 ? guess : 0.0;
    const auto last = static_cast<double>(estimate.last);
    guess = guess < last ? guess : last;
    return static_cast<std::size_t>(guess);
}

// The lower bounds lo(0) .. lo(last) of the bins, each computed once in the
// 64-bit-significand arithmetic and stored as the double the linear search
// compares with; lo(j + 1) is also the upper bound of bin j. Every number is
// then placed by plain double comparisons. One more bound, infinity, stands above the last bin, so
// that the last bin's test needs no case of its own: it takes every number
// from lo(last) up.
std::vector<double> bounds_with_sentinel(double min, double bin_size, std::size_t bin_count) {
    std::vector<double> bounds(bin_count + 1);
    for (std::size_t j = 0; j < bin_count; ++j) {
        bounds[j] = bin_bound(min, j, bin_size);
    }
    bounds[bin_count] = std::numeric_limits<double>::infinity();
    return bounds;
}

// The bin of `number` by testing the bins from the first upward, for bounds
// that need not be monotone: the first bin below the last whose bounds hold
// the number, else the last.
std::size_t scanned_bin(const std::vector<double>& bounds, std::size_t last, double number) {
    for (std::size_t j = 0; j < last; ++j) {
        if (bounds[j] <= number && number < bounds[j + 1]) {
            return j;
        }
    }
    return last;
}

// The bin of `number` by the bounds alone.
//
// With a finite smallest number and a finite width the bounds lo(j) never
// decrease with j: j times the width, plus min, rounded to double is monotone
// at every rounding. And the upper bound of bin j is the very expression of
// lo(j + 1). So bin j < last takes the number exactly when j is the last
// index with lo(j) <= number; a number without such a j below last (a
// not-a-number, which compares false with every bound, or one at or beyond
// lo(last)) goes to the last bin. Bins narrower than the numbers' spacing
// share their bounds, and the last of equal bounds is the one that counts.
std::size_t searched_bin(const std::vector<double>& bounds, std::size_t last, double number) {
    const auto first_above = std::upper_bound(
        bounds.begin(), bounds.begin() + static_cast<std::ptrdiff_t>(last) + 1, number);
    const auto j = static_cast<std::size_t>(first_above - bounds.begin());
    return j >= 1 && j - 1 < last ? j - 1 : last;
}

// Counts the numbers of [first, last) into `bins`, for a finite smallest
// number and width.
void count_numbers(const double* first, const double* last, const std::vector<double>& bounds,
                   const BinEstimate& estimate, std::vector<std::size_t>& bins) {
    for (; first != last; ++first) {
        const double number = *first;
        // The guess is almost always the bin itself, which one test against
        // its two bounds confirms (the sentinel above the last bin makes the
        // test valid for every guess); a number on the wrong side of either,
        // or a not-a-number, is searched for.
        const std::size_t guess = estimate_bin(estimate, number);
        if (bounds[guess] <= number && number < bounds[guess + 1]) {
            ++bins[guess];
        } else {
            ++bins[searched_bin(bounds, estimate.last, number)];
        }
    }
}

}  // namespace

BinCounter bin_counter(double min, double max, std::size_t bin_count) {
    const double size = bin_size(min, max, bin_count);
    // Without a finite start and width the bounds need not be monotone (0
    // times an infinite width is not a number): each number is tested
    // against the bins in turn.
    return {bounds_with_sentinel(min, size, bin_count),
            {min, 1.0 / size, bin_count - 1},
            std::isfinite(min) && std::isfinite(size)};
}

void count_into(const BinCounter& counter, const double* first, const double* last,
                std::vector<std::size_t>& bins) {
    if (counter.monotone) {
        count_numbers(first, last, counter.bounds, counter.estimate, bins);
        return;
    }
    for (; first != last; ++first) {
        ++bins[scanned_bin(counter.bounds, counter.estimate.last, *first)];
    }
}

std::vector<std::size_t> make_histogram(const std::vector<double>& numbers, std::size_t bin_count) {
    if (bin_count == 0) {
        return {};  // no bin could take a number
    }
    double min = 0.0;
    double max = 0.0;
    find_minmax(numbers, min, max);
    const BinCounter counter = bin_counter(min, max, bin_count);
    std::vector<std::size_t> bins(bin_count, 0);
    const std::size_t parts = counter.monotone ? parts_for(numbers.size(), bin_count) : 1;
    if (parts == 1) {
        count_into(counter, numbers.data(), numbers.data() + numbers.size(), bins);
        return bins;
    }
    // Each part counts into bins of its own, added up in the end.
    std::vector<std::vector<std::size_t>> part_bins(parts, std::vector<std::size_t>(bin_count, 0));
    run_parts(parts, [&](std::size_t k) {
        count_into(counter, part_begin(numbers, parts, k), part_end(numbers, parts, k),
                   part_bins[k]);
    });
    for (const std::vector<std::size_t>& counted : part_bins) {
        for (std::size_t j = 0; j < bin_count; ++j) {
            bins[j] += counted[j];
        }
    }
    return bins;
}
