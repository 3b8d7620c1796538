#include "histogram.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

namespace {

struct BinningCase {
    const char* name;
    std::vector<double> numbers;
    std::size_t bin_count;
    std::vector<std::size_t> bins;
};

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
        BinningCase{"rounded_bound", {0.1, 0.3, 0.5, 0.7}, 3, {1, 1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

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
}

}  // namespace
