#include "histogram.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "extended.h"

namespace {

struct Range {
    double min;
    double max;
};

// min never exceeds max, so no number is below the one and above the other:
// the two tests need no "else" and become the processor's minimum and
// maximum instructions, which compare alike (a not-a-number changes neither,
// and one found first stays). Not inlined: where the caller goes on in x87
// arithmetic, which loads its operands from memory, the compiler would keep
// the minimum in memory through the loop, several times slower.
[[gnu::noinline]] Range range_of(const std::vector<double>& numbers) {
    Range range{numbers[0], numbers[0]};
    for (const double x : numbers) {
        range.min = range.min > x ? x : range.min;
        range.max = x > range.max ? x : range.max;
    }
    return range;
}

}  // namespace

bool find_minmax(const std::vector<double>& numbers, double& min, double& max) {
    if (numbers.empty()) {
        return false;
    }
    const Range range = range_of(numbers);
    min = range.min;
    max = range.max;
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

// Tests each number against the bins from the first upward; bin_count >= 1.
std::vector<std::size_t> count_linearly(const std::vector<double>& numbers, std::size_t bin_count,
                                        double min, double bin_size) {
    std::vector<std::size_t> bins(bin_count, 0);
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

}  // namespace

namespace {

// What guesses a number's bin: the first bound, the count of bins per unit
// of the numbers and the index of the last bin.
struct BinEstimate {
    double min;
    double per_unit;
    std::ptrdiff_t last;
};

// A first guess at the bin, within [0, last]. Its rounding, or an overflow
// for spans beyond the largest double, costs search steps but decides
// nothing. A not-a-number guess becomes 0.
std::ptrdiff_t estimate_bin(const BinEstimate& estimate, double number) {
    double guess = (number - estimate.min) * estimate.per_unit;
    guess = guess > 0 ? guess : 0.0;
    const auto last = static_cast<double>(estimate.last);
    guess = guess < last ? guess : last;
    return static_cast<std::ptrdiff_t>(guess);
}

// The last j in [0, last] with lo(j) <= number, or -1 if there is none: gallops
// out from `guess` and halves back, comparing against the bounds `lo` gives.
template <class LowerBound>
std::ptrdiff_t last_bound_at_or_below(const LowerBound& lo, std::ptrdiff_t last, double number,
                                      std::ptrdiff_t guess) {
    std::ptrdiff_t below = -1;        // lo(below) <= number, or -1
    std::ptrdiff_t above = last + 1;  // lo(above) > number, or last + 1
    std::ptrdiff_t step = 1;
    if (lo(guess) <= number) {
        below = guess;
        while (below + step <= last && lo(below + step) <= number) {
            below += step;
            step *= 2;
        }
        above = std::min(below + step, last + 1);
    } else {
        above = guess;
        while (above - step >= 0 && !(lo(above - step) <= number)) {
            above -= step;
            step *= 2;
        }
        below = std::max(above - step, std::ptrdiff_t{-1});
    }
    while (above - below > 1) {
        const std::ptrdiff_t middle = below + (above - below) / 2;
        if (lo(middle) <= number) {
            below = middle;
        } else {
            above = middle;
        }
    }
    return below;
}

// The bin of `number`, found by searching from the guess.
//
// With a finite smallest number and a finite width the bounds lo(j) =
// bin_bound(min, j, bin_size) never decrease with j: j times the width, plus
// min, rounded to double is monotone at every rounding. And the upper bound
// of bin j is the very expression of lo(j + 1). So bin j < last takes the
// number exactly when j is the last index with lo(j) <= number; a number
// without such a j below last (a not-a-number, or one at or beyond lo(last))
// goes to the last bin. Bins narrower than the numbers' spacing, which share
// their bounds, cost a few more halving steps, never a walk over the bins.
template <class LowerBound>
std::size_t searched_bin(const LowerBound& lo, std::ptrdiff_t last, double number,
                         std::ptrdiff_t guess) {
    const std::ptrdiff_t j = last_bound_at_or_below(lo, last, number, guess);
    return static_cast<std::size_t>(j >= 0 && j < last ? j : last);
}

// Counts each number into the bin that the linear search gives it, computing
// just the bounds it is compared with: for a few numbers in many bins.
std::vector<std::size_t> count_by_search(const std::vector<double>& numbers,
                                         const BinEstimate& estimate, double min, double bin_size) {
    const auto lo = [=](std::ptrdiff_t j) {
        return bin_bound(min, static_cast<std::size_t>(j), bin_size);
    };
    std::vector<std::size_t> bins(static_cast<std::size_t>(estimate.last) + 1, 0);
    for (const double number : numbers) {
        ++bins[searched_bin(lo, estimate.last, number, estimate_bin(estimate, number))];
    }
    return bins;
}

// The lower bounds lo(0) .. lo(last) of the bins, each computed once in the
// 64-bit-significand arithmetic and stored as the double the linear search
// compares with; lo(j + 1) is also the upper bound of bin j. Every number is
// then placed by plain double comparisons, which cost the same in both forms
// of the arithmetic. One more bound, infinity, stands above the last bin, so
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

// Numbers in a row that fall into one bin would each wait for the previous
// increment of the same counter, and with few bins most of them do: sets of
// counters taken in turn, summed at the end, keep them apart. They cost
// little room where there are few bins.
constexpr std::size_t FEW_BINS = 2048;
constexpr std::size_t COUNTER_SETS = 4;

// Counts each number into its bin with SETS sets of counters of type Counter,
// which must hold the count of all numbers.
//
// The guess is almost always the bin itself, which one test against the two
// stored bounds confirms (the sentinel above the last bin makes the test
// valid for every guess); a number on the wrong side of either, or a
// not-a-number, falls back to the search.
template <class Counter, std::size_t SETS>
std::vector<Counter> count_from_bounds(const std::vector<double>& numbers,
                                       const BinEstimate& estimate, double min, double bin_size) {
    const auto bin_count = static_cast<std::size_t>(estimate.last) + 1;
    const std::vector<double> bounds = bounds_with_sentinel(min, bin_size, bin_count);
    const auto lo = [&](std::ptrdiff_t j) { return bounds[static_cast<std::size_t>(j)]; };
    std::vector<Counter> counts(bin_count * SETS, 0);
    const auto count = [&](double number, Counter* set) {
        const std::ptrdiff_t guess = estimate_bin(estimate, number);
        const auto g = static_cast<std::size_t>(guess);
        // Taken the same way nearly every time, so nearly never mispredicted.
        if (bounds[g] <= number && number < bounds[g + 1]) [[likely]] {
            ++set[g];
        } else {
            ++set[searched_bin(lo, estimate.last, number, guess)];
        }
    };
    const std::size_t whole = numbers.size() - numbers.size() % SETS;
    for (std::size_t i = 0; i < whole; i += SETS) {
        for (std::size_t k = 0; k < SETS; ++k) {
            count(numbers[i + k], counts.data() + k * bin_count);
        }
    }
    for (std::size_t i = whole; i < numbers.size(); ++i) {
        count(numbers[i], counts.data());
    }
    for (std::size_t k = 1; k < SETS; ++k) {
        for (std::size_t j = 0; j < bin_count; ++j) {
            counts[j] += counts[k * bin_count + j];
        }
    }
    counts.resize(bin_count);
    return counts;
}

template <class Counter>
std::vector<Counter> count_from_bounds(const std::vector<double>& numbers,
                                       const BinEstimate& estimate, double min, double bin_size) {
    if (static_cast<std::size_t>(estimate.last) < FEW_BINS) {
        return count_from_bounds<Counter, COUNTER_SETS>(numbers, estimate, min, bin_size);
    }
    return count_from_bounds<Counter, 1>(numbers, estimate, min, bin_size);
}

}  // namespace

std::vector<std::size_t> make_histogram(const std::vector<double>& numbers, std::size_t bin_count) {
    if (bin_count == 0) {
        return {};  // no bin could take a number
    }
    double min = 0.0;
    double max = 0.0;
    find_minmax(numbers, min, max);
    const double bin_size = bin_width(min, max, bin_count);
    // Without a finite start and width the bounds need not be monotone (0
    // times an infinite width is not a number); such numbers get the linear
    // search itself.
    if (bin_count == 1 || !std::isfinite(min) || !std::isfinite(bin_size)) {
        return count_linearly(numbers, bin_count, min, bin_size);
    }
    const BinEstimate estimate{min, 1.0 / bin_size, static_cast<std::ptrdiff_t>(bin_count) - 1};
    // The bounds are computed ahead when there are at least as many numbers
    // as bins, so that each costs at most one bound.
    if (numbers.size() < bin_count) {
        return count_by_search(numbers, estimate, min, bin_size);
    }
    // Counters of 32 bits where they can hold every count, half the room of
    // size_t: the counters of many bins then stay in a nearer cache. Widened
    // once the bounds are gone, so that a bin takes at most 12 bytes at a time.
    if (static_cast<std::uint64_t>(numbers.size()) <= std::numeric_limits<std::uint32_t>::max()) {
        const std::vector<std::uint32_t> counts =
            count_from_bounds<std::uint32_t>(numbers, estimate, min, bin_size);
        return {counts.begin(), counts.end()};
    }
    return count_from_bounds<std::size_t>(numbers, estimate, min, bin_size);
}
