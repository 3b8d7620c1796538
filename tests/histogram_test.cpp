#include "histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "binning_oracle.h"
#include "cxx20_shim.h"

namespace {

struct BinningCase {
    const char* name;
    std::vector<double> numbers;
    std::size_t bin_count;
    std::vector<std::size_t> bins;
};

// Failures and test listings name the case, not its bytes.
void PrintTo(const BinningCase& c, std::ostream* out) { *out << c.name; }

class Binning : public testing::TestWithParam<BinningCase> {};

TEST_P(Binning, CountsEachNumberIntoItsRange) {
    const BinningCase& c = GetParam();
    EXPECT_EQ(make_histogram(c.numbers, c.bin_count), c.bins);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Binning,
    testing::Values(
        BinningCase{"two_bins", {1, 2, 3, 4, 5}, 2, {2, 3}},
        BinningCase{"three_bins", {1, 2, 3, 4}, 3, {1, 1, 2}},
        BinningCase{"boundary_goes_up", {0, 1, 2, 4}, 4, {1, 1, 1, 1}},
        BinningCase{"one_bin", {5, -3, 7}, 1, {3}},
        BinningCase{"all_equal_go_last", {2, 2, 2}, 3, {0, 0, 3}},
        BinningCase{"no_numbers", {}, 3, {0, 0, 0}},
        BinningCase{"negative_fractions", {-1.5, -0.5, -1.25, 0.5}, 2, {2, 2}},
        // The span is beyond the largest double, the width of a bin is not.
        BinningCase{"span_beyond_double", {-1e308, 1e308}, 2, {1, 1}},
        BinningCase{"largest_doubles", {-DBL_MAX, DBL_MAX, 0}, 2, {1, 2}},
        BinningCase{"no_bins", {1, 2}, 0, {}},
        // 0.1 + 2 * ((0.7 - 0.1) / 3) rounds to the typed 0.5, which thus
        // lies on a bound and goes up.
        BinningCase{"rounded_bound", {0.1, 0.3, 0.5, 0.7}, 3, {1, 1, 2}},
        // Bounds 3 and 5 round to 34.4 and just above 42.8; with
        // j * width rounded to double first, just above 34.4 and
        // to 42.8.
        BinningCase{"bound_rounded_once", {21.8, 34.4, 42.8, 51.2}, 7, {1, 0, 0, 1, 1, 0, 1}},
        // Bound 1 is 66001.75; with the span rounded to double
        // before the division, just above it.
        BinningCase{"span_kept_to_the_division", {56.1, 66001.75, 395730}, 6, {1, 1, 0, 0, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// The bound between bins j - 1 and j, by the oracle's arithmetic.
double bound(const std::vector<double>& numbers, std::size_t j, std::size_t bin_count) {
    double min = 0;
    double max = 0;
    binning_oracle::min_max(numbers, min, max);
    return binning_oracle::bound(min, j, binning_oracle::bin_size(min, max, bin_count));
}

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(FastBinning, GivesTheOraclesBinsOnRandomNumbers) {
    std::mt19937_64 random(7);
    std::normal_distribution<double> normal(0, 1);
    const std::size_t bin_counts[] = {1, 2, 3, 7, 10, 64, 100, 999, 1000, 4097};
    for (int round = 0; round < 300 / HISTOGRAM_TEST_RANDOM_ROUNDS_DIVISOR; ++round) {
        std::vector<double> numbers(1 + random() % 400);
        const double scale = std::ldexp(1.0, static_cast<int>(random() % 2000) - 1000);
        const double offset = (random() % 2 == 0) ? 0 : normal(random) * std::ldexp(scale, 20);
        for (double& x : numbers) {
            const auto kind = random() % 4;
            if (kind == 0) {
                x = offset + normal(random) * scale;
            } else if (kind == 1) {
                x = offset + static_cast<double>(random() % 16) * scale;  // ties
            } else if (kind == 2) {
                x = histogram::bit_cast<double>(random() % 64);  // subnormals
            } else {
                x = numbers[random() % numbers.size()];  // repeats
            }
        }
        const std::size_t bin_count = bin_counts[round % std::size(bin_counts)];
        ASSERT_EQ(make_histogram(numbers, bin_count), binning_oracle::histogram(numbers, bin_count))
            << "round " << round << " with " << bin_count << " bins";
    }
}

const std::vector<std::vector<double>> RANGES = {
    {0, 1},           {0.1, 0.7},       {-3, 1e-3},
    {1, 1 + 1e-12},   {-1e308, 1e308},  {-DBL_MAX, DBL_MAX},
    {0, 5e-324 * 7},  {1e16, 1e16 + 4}, {-5e-324, 1e-310},
    {1e300, 1.5e300}, {-7, -6.999999},
};

TEST(FastBinning, GivesTheOraclesBinsOnAndNextToTheBounds) {
    std::mt19937_64 random(11);
    for (const std::vector<double>& range : RANGES) {
        for (const std::size_t bin_count : {2, 3, 5, 10, 17, 100, 1000, 1023}) {
            std::vector<double> numbers = range;
            for (std::size_t j = 0; j <= bin_count; ++j) {
                const double lo = bound(range, j, bin_count);
                for (const double x : {lo, std::nextafter(lo, -INF), std::nextafter(lo, INF)}) {
                    if (x >= range[0] && x <= range[1]) {
                        numbers.push_back(x);
                    }
                }
            }
            std::shuffle(numbers.begin(), numbers.end(), random);
            ASSERT_EQ(make_histogram(numbers, bin_count),
                      binning_oracle::histogram(numbers, bin_count))
                << "from " << range[0] << " to " << range[1] << " in " << bin_count << " bins";
        }
    }
}

// In more bins than numbers repeat: bounds on, below and above the first and
// the last bins and some between, each number repeated until there are as
// many numbers as bins, so that the binning compares with bounds computed
// ahead, with one set of counters and with the bound above the last bin.
TEST(FastBinning, GivesTheOraclesBinsInManyBinsOfRepeatedNumbers) {
    std::mt19937_64 random(13);
    for (const std::vector<double>& range : RANGES) {
        for (const std::size_t bin_count : {2047, 2049, 3001, 10000}) {
            std::vector<std::size_t> picked = {0, 1, 2, bin_count - 2, bin_count - 1, bin_count};
            for (int i = 0; i < 24; ++i) {
                picked.push_back(random() % (bin_count + 1));
            }
            std::vector<double> numbers = range;
            for (const std::size_t j : picked) {
                const double lo = bound(range, j, bin_count);
                for (const double x : {lo, std::nextafter(lo, -INF), std::nextafter(lo, INF)}) {
                    if (x >= range[0] && x <= range[1]) {
                        numbers.push_back(x);
                    }
                }
            }
            numbers.push_back(NaN);
            for (std::size_t i = 0; numbers.size() < bin_count + 3; ++i) {
                numbers.push_back(numbers[i]);
            }
            std::shuffle(numbers.begin(), numbers.end(), random);
            // A not-a-number first would be both the smallest and the largest.
            std::iter_swap(numbers.begin(), std::find_if(numbers.begin(), numbers.end(),
                                                         [](double x) { return !std::isnan(x); }));
            ASSERT_EQ(make_histogram(numbers, bin_count),
                      binning_oracle::histogram(numbers, bin_count))
                << "from " << range[0] << " to " << range[1] << " in " << bin_count << " bins";
        }
    }
}

TEST(FastBinning, GivesTheOraclesBinsOnUnusualNumbers) {
    const std::vector<std::vector<double>> cases = {
        {2, 2, 2},
        {NaN, 1, 2, 3},
        {1, NaN, 2, 3, NaN},
        {1, INF, 2},
        {-INF, 1, 2},
        {INF, -INF, 0},
        {-INF, -INF},
        {0.0, -0.0, 1},
        {-0.0, 0.0},
        {5e-324, 0, 1e-323},
        // Bins far narrower than the numbers' spacing share their bounds.
        {1e16, 1e16 + 2, 1e16 + 4, 1e16 + 2},
        {1, std::nextafter(1.0, 2.0), std::nextafter(1.0, 0.0)},
    };
    for (const std::vector<double>& numbers : cases) {
        for (const std::size_t bin_count : {1, 2, 3, 10, 1000, 100000}) {
            ASSERT_EQ(make_histogram(numbers, bin_count),
                      binning_oracle::histogram(numbers, bin_count))
                << numbers[0] << ", " << numbers[1] << "... in " << bin_count << " bins";
        }
    }
}

// The oracle's two forms of the 64-bit-significand arithmetic agree, so that
// the form of platforms without the x87 format is checked here as well.
TEST(BinningOracle, HasTheSameBoundsInEitherArithmetic) {
#if LDBL_MANT_DIG == 64 && defined(HISTOGRAM_TEST_WITH_MPFR)
    for (const std::vector<double>& range : RANGES) {
        for (const std::size_t bin_count : {1, 3, 10, 1023, 100000}) {
            const double size = binning_oracle::x87::bin_size(range[0], range[1], bin_count);
            ASSERT_EQ(histogram::bit_cast<std::uint64_t>(size),
                      histogram::bit_cast<std::uint64_t>(
                          binning_oracle::mpfr::bin_size(range[0], range[1], bin_count)));
            for (std::size_t j = 0; j <= bin_count; j += 1 + j / 8) {
                ASSERT_EQ(histogram::bit_cast<std::uint64_t>(
                              binning_oracle::x87::bound(range[0], j, size)),
                          histogram::bit_cast<std::uint64_t>(
                              binning_oracle::mpfr::bound(range[0], j, size)))
                    << "bound " << j << " from " << range[0] << " to " << range[1] << " in "
                    << bin_count << " bins";
            }
        }
    }
#else
    GTEST_SKIP() << "needs both the x87 format and MPFR (libmpfr-dev)";
#endif
}

TEST(FindMinmax, LeavesOutParametersAloneWhenEmpty) {
    double min = 7;
    double max = 8;
    EXPECT_FALSE(find_minmax({}, min, max));
    EXPECT_EQ(min, 7);
    EXPECT_EQ(max, 8);
}

TEST(FindMinmax, FindsSmallestAndLargest) {
    double min = 0;
    double max = 0;
    EXPECT_TRUE(find_minmax({3, -1, 9, 9, -4, 2}, min, max));
    EXPECT_EQ(min, -4);
    EXPECT_EQ(max, 9);
    EXPECT_TRUE(find_minmax({5}, min, max));
    EXPECT_EQ(min, 5);
    EXPECT_EQ(max, 5);
    // Of equal numbers the first found stays.
    for (const double first : {0.0, -0.0}) {
        EXPECT_TRUE(find_minmax({first, -first, first, -first}, min, max));
        EXPECT_EQ(std::signbit(min), std::signbit(first));
        EXPECT_EQ(std::signbit(max), std::signbit(first));
    }
}

}  // namespace

// Numbers enough to be found and counted in parts on threads: the parts'
// ranges and counts merge into the whole run's, whatever sits at their
// seams (a not-a-number, zeros of both signs, the extremes, infinities).
// The numbers are drawn from a few distinct ones, which the oracle bins once
// each.
TEST(HistogramParts, MergeAsOneRun) {
    constexpr std::size_t COUNT = std::size_t{5} << 20;
    const double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
    const double INF = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double fill;  // not a number: drawn from the pool
        std::vector<std::pair<std::size_t, double>> placed;
    };
    const std::size_t third = COUNT / 3;
    const Case cases[] = {
        {"plain", NAN_VALUE, {}},
        {"extremes at the seams",
         NAN_VALUE,
         {{third, -50.0}, {third - 1, 70.0}, {2 * third, 80.0}}},
        {"a not-a-number first", NAN_VALUE, {{0, NAN_VALUE}}},
        {"a not-a-number at a seam", NAN_VALUE, {{third, NAN_VALUE}, {2 * third, NAN_VALUE}}},
        {"zeros the smallest", 1.0, {{third - 1, 0.0}, {third, -0.0}, {2 * third, -0.0}}},
        {"zeros the largest", -1.0, {{third - 1, 0.0}, {third, -0.0}, {2 * third, -0.0}}},
        {"an infinity", NAN_VALUE, {{COUNT / 2, INF}}},
    };
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> spread(-10.0, 10.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> distinct(997);
        for (double& x : distinct) {
            x = std::isnan(c.fill) ? spread(random) : c.fill;
        }
        std::vector<std::size_t> which(COUNT);
        for (std::size_t& k : which) {
            k = random() % 997;
        }
        for (const auto& [at, value] : c.placed) {
            which[at] = distinct.size();
            distinct.push_back(value);
        }
        std::vector<double> numbers(COUNT);
        std::vector<std::size_t> occurrences(distinct.size(), 0);
        for (std::size_t k = 0; k < COUNT; ++k) {
            numbers[k] = distinct[which[k]];
            ++occurrences[which[k]];
        }
        double min = 1.0;
        double max = 1.0;
        double expected_min = 1.0;
        double expected_max = 1.0;
        ASSERT_TRUE(find_minmax(numbers, min, max));
        binning_oracle::min_max(numbers, expected_min, expected_max);
        EXPECT_EQ(histogram::bit_cast<std::uint64_t>(min),
                  histogram::bit_cast<std::uint64_t>(expected_min));
        EXPECT_EQ(histogram::bit_cast<std::uint64_t>(max),
                  histogram::bit_cast<std::uint64_t>(expected_max));
        for (const std::size_t bin_count : {std::size_t{1}, std::size_t{7}, std::size_t{40}}) {
            const double width = binning_oracle::bin_size(expected_min, expected_max, bin_count);
            std::vector<std::size_t> expected(bin_count, 0);
            for (std::size_t k = 0; k < distinct.size(); ++k) {
                expected[binning_oracle::bin_of(distinct[k], expected_min, width, bin_count)] +=
                    occurrences[k];
            }
            EXPECT_EQ(make_histogram(numbers, bin_count), expected) << bin_count << " bins";
        }
    }
}
