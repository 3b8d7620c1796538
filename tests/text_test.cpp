/*
 * Checks the text histogram's exact output and its flushing. A table of cases pairs bins and a bin
 * count with the full expected text, and one parameterized test runs each pair through a captured
 * console, also requiring that nothing reaches the error stream. A separate test swaps the buffer
 * of std::cout for one that records flush positions, since captured text alone cannot show when a
 * line was flushed.
 */
#include "text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "console.h"

namespace {

std::string stars(std::size_t n) { return std::string(n, '*'); }

struct ChartCase {
    const char* name;
    std::vector<std::size_t> bins;
    // Passed separately from bins and may differ from its size: the cases ask for 0 of 2, 1 of 3
    // and 5 of 2.
    std::size_t bin_count;
    std::string text;
};

// Failures and test listings name the case, not its bytes.
void PrintTo(const ChartCase& c, std::ostream* out) { *out << c.name; }

class TextChart : public testing::TestWithParam<ChartCase> {};

TEST_P(TextChart, DrawsOneLinePerBin) {
    const ChartCase& c = GetParam();
    const Console console = run_on_console("", [&] { show_histogram_text(c.bins, c.bin_count); });
    EXPECT_EQ(console.out, c.text);
    EXPECT_EQ(console.err, "");
}

std::vector<ChartCase> chart_cases() {
    // Expected bars are cut down, not rounded to nearest, once the largest count exceeds 76: with
    // 99 as the largest, 10 gives 10 * 76 / 99 = 7.67, so 7 stars.
    std::vector<ChartCase> cases = {
        ChartCase{"small_counts", {2, 0, 1}, 3, "  2 | **\n  0 | \n  1 | *\n"},
        ChartCase{"two_digits", {5, 42}, 2, "  5 | *****\n 42 | " + stars(42) + "\n"},
        ChartCase{"label_edges",
                  {9, 10, 99},
                  3,
                  "  9 | ******\n 10 | *******\n 99 | " + stars(76) + "\n"},
        // Scaled, 29 of 76 would be drawn 28 long.
        ChartCase{
            "no_scaling_at_76", {76, 29}, 2, " 76 | " + stars(76) + "\n 29 | " + stars(29) + "\n"},
        ChartCase{"scaling_at_77", {77, 1}, 2, " 77 | " + stars(76) + "\n  1 | \n"},
        ChartCase{"three_digits_have_no_label",
                  {100, 50, 0},
                  3,
                  stars(76) + "\n 50 | " + stars(38) + "\n  0 | \n"},
        // 29/76, 39/76 and 53/76 of the largest count, by 64-bit-significand
        // quotients and products.
        ChartCase{
            "extended_ratios",
            {152, 58, 78, 106},
            4,
            stars(76) + "\n 58 | " + stars(28) + "\n 78 | " + stars(38) + "\n" + stars(53) + "\n"},
        ChartCase{"ratio_29_of_38", {114, 87}, 2, stars(76) + "\n 87 | " + stars(57) + "\n"},
        // Counts beyond 31 bits keep their real value: no label, true ratio.
        ChartCase{"count_beyond_31_bits",
                  {3000000000, 5, 1500000000},
                  3,
                  stars(76) + "\n  5 | \n" + stars(38) + "\n"},
        ChartCase{"no_bins", {3, 4}, 0, ""},
        ChartCase{"first_bins_only", {3, 99, 4}, 1, "  3 | ***\n"},
        ChartCase{"more_bins_than_given", {3, 4}, 5, "  3 | ***\n  4 | ****\n"}};
    // Outside a template the discarded branch is still compiled, so the explicit cast is needed to
    // avoid a narrowing error in the braces.
    if constexpr (std::numeric_limits<std::size_t>::digits >= 64) {
        // A count whose low 32 bits are 1 (the cast is never run where
        // size_t has 32 bits).
        cases.push_back(ChartCase{"count_wrapping_to_small",
                                  {static_cast<std::size_t>(std::uint64_t{4294967297}), 1},
                                  2,
                                  stars(76) + "\n  1 | \n"});
    }
    return cases;
}

// GoogleTest needs each generated name to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TextChart, testing::ValuesIn(chart_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Records the output position of every flush.
class FlushLog : public std::stringbuf {
public:
    std::vector<std::size_t> flushed_at;

protected:
    // Returning 0 reports success; -1 would make flush() set badbit on the stream.
    int sync() override {
        flushed_at.push_back(str().size());
        return 0;
    }
};

TEST(TextChart, FlushesAfterEveryLine) {
    FlushLog log;
    std::streambuf* const old = std::cout.rdbuf(&log);
    show_histogram_text({2, 0, 1}, 3);
    // Must happen before log is destroyed, or std::cout would keep a dangling buffer.
    std::cout.rdbuf(old);
    // Positions are cumulative: a six-character label, two stars and a newline make 9, then 7 more
    // make 16 and 8 more make 24.
    EXPECT_EQ(log.flushed_at, (std::vector<std::size_t>{9, 16, 24}));
}

}  // namespace
