#include "main.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console.h"

namespace {

const std::string PROMPTS = "Kol-vo chisel -> Vvedite chisla:\nvvedite kolvo bins -> ";

// Memory enough for every dialogue below that is not about memory.
constexpr std::uint64_t GIB = std::uint64_t{1} << 30;

// Counts are size_t, and the figures of memory follow its width.
constexpr bool WIDE_SIZE_T = sizeof(std::size_t) == 8;
static_assert(WIDE_SIZE_T || sizeof(std::size_t) == 4);

struct DialogueCase {
    const char* name;
    std::string input;
    std::vector<double> numbers;
    std::size_t bin_count;
    std::uint64_t available = GIB;
};

// Failures and test listings name the case, not its bytes.
void PrintTo(const DialogueCase& c, std::ostream* out) { *out << c.name; }

class Dialogue : public testing::TestWithParam<DialogueCase> {};

TEST_P(Dialogue, ReadsTheAnswersAsStreamExtractionDoes) {
    const DialogueCase& c = GetParam();
    Input in;
    const Console console = run_on_console(c.input, [&] { in = input_data(c.available); });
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
                    DialogueCase{"a_count_of_minus_zero_is_zero", "-0 3", {}, 3},
                    DialogueCase{"tiny_value_is_read", "1 1e-400 3", {0}, 3},
                    // 8 bytes of the value and 16 of the bin, or 12 with a
                    // 32-bit size_t.
                    DialogueCase{"memory_just_enough", "1 1 1", {1}, 1, WIDE_SIZE_T ? 24u : 20u},
                    DialogueCase{"a_long_value",
                                 "2 " + std::string(1 << 20, '0') + "2.5 -" +
                                     std::string(1 << 20, '3') + "e-1048576 2",
                                 {2.5, -1.0 / 3},
                                 2}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    std::string input;
    std::uint64_t available;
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
            input_data(c.available);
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
        RefusalCase{"zero_bins", "2 1 2 0", GIB, "expected a whole number of bins, at least 1"},
        RefusalCase{"empty_input", "", GIB, "the input ended before the count of values"},
        RefusalCase{"input_ends_before_bins", "2 1 2", GIB,
                    "expected a whole number of bins, at least 1, but the input ended"},
        RefusalCase{"letters_for_bins", "2 1 2 many", GIB,
                    "expected a whole number of bins, at least 1, but the input was not a number"},
        RefusalCase{"a_sign_alone_for_bins", "2 1 2 -", GIB,
                    "expected a whole number of bins, at least 1, but the input was not a number"},
        RefusalCase{"decimal_comma", "3 1,5 2 3 2", GIB,
                    "value 1 of 3 is written with a decimal comma: \"1,5\"; numbers take a point"},
        RefusalCase{"decimal_comma_in_a_later_value", "3 1 -2.25,75e1 3 2", GIB,
                    "value 2 of 3 is written with a decimal comma: \"-2.25,75e1\"; numbers take a "
                    "point"},
        RefusalCase{"decimal_comma_in_the_last_value", "1 1,5 4", GIB,
                    "value 1 of 1 is written with a decimal comma: \"1,5\"; numbers take a point"},
        RefusalCase{"decimal_comma_quoted_up_to_32", "1 1234567890123456789,1234567890123456789 4",
                    GIB,
                    "value 1 of 1 is written with a decimal comma: "
                    "\"1234567890123456789,123456789012\"...; numbers take a point"},
        RefusalCase{"comma_after_white_space", "3 1 ,5 2 2", GIB,
                    "value 2 of 3 is not a number: \",5\""},
        RefusalCase{"comma_after_the_count", "3,5 2 3 2", GIB,
                    "value 1 of 3 is not a number: \",5\""},
        RefusalCase{"value_out_of_range", "3 1 2 -1e999 2", GIB,
                    "value 3 of 3 is out of range: \"-1e999\""},
        RefusalCase{"input_ends_among_values", "3 1 2", GIB, "the input ended after 2 of 3 values"},
        RefusalCase{"letters_for_count", "abc", GIB,
                    "the count of values is not a number: \"abc\""},
        RefusalCase{"negative_count", "-5 1 2", GIB,
                    "the count of values cannot be negative: \"-5\""},
        RefusalCase{"negative_count_beyond_64_bits", "-99999999999999999999999", GIB,
                    "the count of values cannot be negative: \"-99999999999999999999999\""},
        RefusalCase{"negative_bins", "1 1 -1", GIB,
                    "the number of bins cannot be negative: \"-1\""},
        // The values get what there is, the bins what the values leave.
        RefusalCase{"values_beyond_the_memory", "3 1 2 3 2", 16,
                    "cannot take 3 values: they need 24 bytes of memory, and 16 bytes is "
                    "available"},
        RefusalCase{"values_one_byte_beyond", "2 1 2 1", 15,
                    "cannot take 2 values: they need 16 bytes of memory, and 15 bytes is "
                    "available"},
        // A bin is a size_t and a double: 16 bytes with a 64-bit size_t, 12
        // with a 32-bit one.
        WIDE_SIZE_T ? RefusalCase{"values_leave_nothing", "2 1 2 1", 16,
                                  "cannot draw 1 bins: they need 16 bytes of memory, and 0 bytes "
                                  "is available"}
                    : RefusalCase{"values_leave_nothing", "2 1 2 1", 16,
                                  "cannot draw 1 bins: they need 12 bytes of memory, and 0 bytes "
                                  "is available"},
        WIDE_SIZE_T ? RefusalCase{"bins_one_byte_beyond", "1 1 1", 23,
                                  "cannot draw 1 bins: they need 16 bytes of memory, and 15 bytes "
                                  "is available"}
                    : RefusalCase{"bins_one_byte_beyond", "1 1 1", 19,
                                  "cannot draw 1 bins: they need 12 bytes of memory, and 11 bytes "
                                  "is available"},
        WIDE_SIZE_T ? RefusalCase{"bins_beyond_the_memory", "2 1 2 3", 63,
                                  "cannot draw 3 bins: they need 48 bytes of memory, and 47 bytes "
                                  "is available"}
                    : RefusalCase{"bins_beyond_the_memory", "2 1 2 3", 51,
                                  "cannot draw 3 bins: they need 36 bytes of memory, and 35 bytes "
                                  "is available"},
        WIDE_SIZE_T ? RefusalCase{"bins_beyond_gibibytes", "1 1 268435456", 4 * GIB,
                                  "cannot draw 268435456 bins: they need 4294967296 bytes of "
                                  "memory, and 4294967288 bytes is available"}
                    : RefusalCase{"bins_beyond_gibibytes", "1 1 268435456", 3 * GIB + 7,
                                  "cannot draw 268435456 bins: they need 3221225472 bytes of "
                                  "memory, and 3221225471 bytes is available"}),
    [](const auto& info) { return std::string(info.param.name); });

// Digits beyond size_t: the count is the largest size_t, the bins are more.
// The figures follow the width of size_t, so each width has its own texts.
TEST(Refusal, NamesTheMemoryOfCountsBeyondSizeT) {
    struct Case {
        const char* input;
        const char* message;
    };
    const Case cases_64[] = {
        {"99999999999999999999999",
         "cannot take 18446744073709551615 values: they need 128.0 EiB of memory, and 1.0 GiB "
         "is available"},
        {"1 1 18446744073709551616",
         "cannot draw a number of bins beyond 64 bits: they need more than 256.0 EiB of "
         "memory, and 1.0 GiB is available"},
    };
    const Case cases_32[] = {
        {"99999999999999999999999",
         "cannot take 4294967295 values: they need 32.0 GiB of memory, and 1.0 GiB is "
         "available"},
        {"1 1 18446744073709551616",
         "cannot draw a number of bins beyond 32 bits: they need more than 48.0 GiB of "
         "memory, and 1.0 GiB is available"},
    };
    const auto& cases = WIDE_SIZE_T ? cases_64 : cases_32;
    for (const auto& c : cases) {
        std::string message;
        run_on_console(c.input, [&] {
            try {
                input_data(GIB);
            } catch (const InputError& error) {
                message = error.what();
            }
        });
        EXPECT_EQ(message, c.message) << c.input;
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

// A refusal comes on a line of its own after the prompt it answers: a count
// that cannot be worked with at once, every other after the bins prompt.
TEST(RunHistogram, ReportsARefusalOnALineOfItsOwn) {
    const struct {
        const char* input;
        std::string err;
    } cases[] = {
        {"2 1 2 0", PROMPTS + "\nhistogram: expected a whole number of bins, at least 1\n"},
        {"-5 1 2 3 4 5 2",
         "Kol-vo chisel -> \nhistogram: the count of values cannot be negative: \"-5\"\n"},
        {"x 1 2", PROMPTS + "\nhistogram: the count of values is not a number: \"x\"\n"},
    };
    for (const auto& c : cases) {
        int status = -1;
        const Console console = run_on_console(c.input, [&] { status = run_histogram(); });
        EXPECT_EQ(status, 1) << c.input;
        EXPECT_EQ(console.out, "") << c.input;
        EXPECT_EQ(console.err, c.err) << c.input;
    }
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
        // The reason in the C library's words: glibc's "Input/output
        // error", musl's "I/O error".
        EXPECT_EQ(console.err,
                  c.prompts + "histogram: cannot read the answers: " + std::strerror(EIO) + "\n")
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
                    // The count is beyond size_t, and the rest of its word
                    // cannot be read: the read error comes first.
                    ReadFailureCase{"in_the_rest_of_a_refused_count", "99999999999999999999999x",
                                    PROMPTS + "\n"},
                    ReadFailureCase{"in_a_value", "3 1 2.5", PROMPTS + "\n"},
                    ReadFailureCase{"after_a_refused_word", "3 1 x", PROMPTS + "\n"},
                    ReadFailureCase{"at_the_bins", "2 1 2 ", PROMPTS + "\n"},
                    ReadFailureCase{"in_the_height", "2 1 2 2 30", PROMPTS + HEIGHT_PROMPT}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
