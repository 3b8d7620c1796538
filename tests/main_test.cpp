#include "main.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "console.h"

namespace {

const std::string PROMPTS = "Kol-vo chisel -> Vvedite chisla:\nvvedite kolvo bins -> ";

struct DialogueCase {
    const char* name;
    const char* input;
    std::vector<double> numbers;
    std::size_t bin_count;
};

// Failures and test listings name the case, not its bytes.
void PrintTo(const DialogueCase& c, std::ostream* out) { *out << c.name; }

class Dialogue : public testing::TestWithParam<DialogueCase> {};

TEST_P(Dialogue, ReadsTheAnswersAsStreamExtractionDoes) {
    const DialogueCase& c = GetParam();
    Input in;
    const Console console = run_on_console(c.input, [&] { in = input_data(); });
    EXPECT_EQ(in.numbers, c.numbers);
    EXPECT_EQ(in.number_count, c.numbers.size());
    EXPECT_EQ(in.bin_count, c.bin_count);
    EXPECT_EQ(console.err, PROMPTS);
    EXPECT_EQ(console.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Dialogue,
    testing::Values(DialogueCase{"one_line", "5 1 2 3 4 5 2", {1, 2, 3, 4, 5}, 2},
                    DialogueCase{"one_per_line", "5\n1\n2\n3\n4\n5\n2\n", {1, 2, 3, 4, 5}, 2},
                    DialogueCase{
                        "any_white_space", " \t3\r\n\v-1.5e2\f+.25 7. \n 4", {-150, 0.25, 7}, 4},
                    DialogueCase{"no_numbers", "0 3", {}, 3},
                    DialogueCase{"tiny_value_is_read", "1 1e-400 3", {0}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    const char* input;
    const char* message;
};

// Failures and test listings name the case, not its bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class Refusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, ThrowsWithAMessageAndWritesNoChart) {
    const RefusalCase& c = GetParam();
    std::string message;
    const Console console = run_on_console(c.input, [&] {
        try {
            input_data();
        } catch (const InputError& error) {
            message = error.what();
        }
    });
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(console.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    testing::Values(
        RefusalCase{"zero_bins", "2 1 2 0", "expected a whole number of bins, at least 1"},
        RefusalCase{"empty_input", "",
                    "expected a whole number of bins, at least 1, but the input ended"},
        RefusalCase{"input_ends_before_bins", "2 1 2",
                    "expected a whole number of bins, at least 1, but the input ended"},
        RefusalCase{"letters_for_bins", "2 1 2 many",
                    "expected a whole number of bins, at least 1, but the input was not a number"},
        RefusalCase{"decimal_comma", "3 1,5 2 3 2",
                    "expected a whole number of bins, at least 1, but the input was not a number"},
        RefusalCase{"letters_for_count", "abc",
                    "expected a whole number of bins, at least 1, but the input was not a number"},
        RefusalCase{"negative_count", "-1 5",
                    "cannot take 18446744073709551615 values: at most 268435456 fit in memory"},
        RefusalCase{"count_above_limit", "268435457",
                    "cannot take 268435457 values: at most 268435456 fit in memory"},
        RefusalCase{"too_many_bins", "1 1 16777217", "cannot draw 16777217 bins: at most 16777216"},
        RefusalCase{"negative_bins", "1 1 -1",
                    "cannot draw 18446744073709551615 bins: at most 16777216"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunHistogram, WritesTheChartAndReturnsZero) {
    int status = -1;
    const Console console =
        run_on_console("5\n1 2 3 4 5\n2\n300\n", [&] { status = run_histogram(); });
    EXPECT_EQ(status, 0);
    EXPECT_NE(console.out.find("<rect x='50' y='0' width='233.333'"), std::string::npos);
    EXPECT_EQ(console.out.substr(console.out.size() - 7), "</svg>\n");
}

TEST(RunHistogram, ReportsARefusalOnALineOfItsOwn) {
    int status = -1;
    const Console console = run_on_console("2 1 2 0", [&] { status = run_histogram(); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err, PROMPTS + "\nhistogram: expected a whole number of bins, at least 1\n");
}

}  // namespace
