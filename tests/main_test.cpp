#include "main.h"
#include "histogram.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "console.h"
#include "memory_limit.h"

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

// The dialogue on `input`: what input_data refused with, and the console.
struct RefusedDialogue {
    std::string message;
    Console console;
};

RefusedDialogue refuse_dialogue(const std::string& input) {
    RefusedDialogue refused;
    refused.console = run_on_console(input, [&] {
        try {
            input_data();
        } catch (const InputError& error) {
            refused.message = error.what();
        }
    });
    return refused;
}

TEST_P(Refusal, ThrowsWithAMessageAndWritesNoChart) {
    const RefusalCase& c = GetParam();
    const RefusedDialogue refused = refuse_dialogue(c.input);
    EXPECT_EQ(refused.message, c.message);
    EXPECT_EQ(refused.console.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    testing::Values(
        RefusalCase{"zero_bins", "2 1 2 0", "expected a whole number of bins, at least 1"},
        RefusalCase{"empty_input", "", "the input ended before the count of values"},
        RefusalCase{"input_ends_before_bins", "2 1 2",
                    "expected a whole number of bins, at least 1, but the input ended"},
        RefusalCase{"letters_for_bins", "2 1 2 many",
                    "expected a whole number of bins, at least 1, but the input was not a number"},
        RefusalCase{"decimal_comma", "3 1,5 2 3 2", "value 2 of 3 is not a number: \",5\""},
        RefusalCase{"value_out_of_range", "3 1 2 -1e999 2",
                    "value 3 of 3 is out of range: \"-1e999\""},
        RefusalCase{"input_ends_among_values", "3 1 2", "the input ended after 2 of 3 values"},
        RefusalCase{"letters_for_count", "abc", "the count of values is not a number: \"abc\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Counts whose memory does not fit, against this machine's figures.
TEST(MemoryRefusal, NamesTheMemoryACountNeedsAndTheMemoryAvailable) {
    const std::uint64_t available = memory_available(memory_figures());
    const std::string there =
        " of memory, and " + memory_text(static_cast<double>(available)) + " is available";
    const std::string more_values = std::to_string(available / BYTES_PER_VALUE + 1);
    const std::string more_bins = std::to_string(available / BYTES_PER_BIN + 1);
    const struct {
        std::string input;
        std::string message;
    } cases[] = {
        // A minus sign wraps around to a count near 2^64.
        {"-1 5", "cannot take 18446744073709551615 values: they need 128.0 EiB" + there},
        // One value beyond what there is: the figures show where they differ.
        {more_values,
         "cannot take " + more_values + " values: " +
             memory_needs(static_cast<double>(available / BYTES_PER_VALUE + 1) * BYTES_PER_VALUE,
                          available)},
        {"1 1 -1", "cannot draw 18446744073709551615 bins: they need 256.0 EiB" + there},
        // Extraction stores the largest size_t for digits beyond it.
        {"1 1 18446744073709551616",
         "cannot draw a number of bins beyond 64 bits: they need more than 256.0 EiB" + there},
        // The bins get what the values leave.
        {"2 1 2 " + more_bins,
         "cannot draw " + more_bins + " bins: " +
             memory_needs(static_cast<double>(available / BYTES_PER_BIN + 1) * BYTES_PER_BIN,
                          available - 2 * BYTES_PER_VALUE)},
    };
    for (const auto& c : cases) {
        const RefusedDialogue refused = refuse_dialogue(c.input);
        EXPECT_EQ(refused.message, c.message) << c.input;
        EXPECT_EQ(refused.console.out, "");
    }
}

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

// A read that the system fails ends the dialogue wherever it happens: one
// line after the prompts so far, nothing on standard output, status 1.
struct ReadFailureCase {
    const char* name;
    const char* answers;  // the read after them fails
    std::string prompts;
};

class ReadFailure : public testing::TestWithParam<ReadFailureCase> {};

TEST_P(ReadFailure, IsReportedAndDrawsNothing) {
    const ReadFailureCase& c = GetParam();
    for (const std::size_t piece : {1, 4096}) {
        FailingBuffer in(c.answers, piece);
        int status = -1;
        const Console console = run_on_console(in, [&] { status = run_histogram(); });
        EXPECT_EQ(status, 1) << "pieces of " << piece;
        EXPECT_EQ(console.out, "") << "pieces of " << piece;
        EXPECT_EQ(console.err, c.prompts + "histogram: cannot read the answers: " +
                                   std::error_code(EIO, std::generic_category()).message() + "\n")
            << "pieces of " << piece;
    }
}

const std::string HEIGHT_PROMPT =
    "\xC2\xE2\xE5\xE4\xE8\xF2\xE5\x20\xE6\xE5\xEB\xE0\xE5\xEC\xF3\xFE"
    "\x20\xE2\xFB\xF1\xEE\xF2\xF3\x20\xF1\xF2\xEE\xEB\xE1\xF6\xE0\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFailure,
    testing::Values(ReadFailureCase{"at_the_start", "", PROMPTS + "\n"},
                    ReadFailureCase{"in_the_count", "1", PROMPTS + "\n"},
                    ReadFailureCase{"in_a_value", "3 1 2.5", PROMPTS + "\n"},
                    ReadFailureCase{"after_a_refused_word", "3 1 x", PROMPTS + "\n"},
                    ReadFailureCase{"at_the_bins", "2 1 2 ", PROMPTS + "\n"},
                    ReadFailureCase{"in_the_height", "2 1 2 2 30", PROMPTS + HEIGHT_PROMPT}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
