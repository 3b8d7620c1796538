#include "dialogue.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "console.h"
#include "input_buffer.h"
#include "main_internal.h"

namespace {

// Memory enough for every dialogue below that is not about memory.
constexpr std::uint64_t GIB = std::uint64_t{1} << 30;

// A bin is a size_t and a double: 16 bytes with a 64-bit size_t, 12 with a
// 32-bit one; a value is 8 bytes.
constexpr std::uint64_t BIN = sizeof(std::size_t) + 8;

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
    DialogueEnd end;
    const Console console = run_on_console(c.input, [&] { end = input_data(c.available); });
    ASSERT_TRUE(std::holds_alternative<Input>(end.outcome))
        << std::get<Refusal>(end.outcome).message;
    const Input& in = std::get<Input>(end.outcome);
    EXPECT_EQ(in.numbers, c.numbers);
    EXPECT_EQ(in.number_count, c.numbers.size());
    EXPECT_EQ(in.bin_count, c.bin_count);
    EXPECT_EQ(console.err, DIALOGUE_PROMPTS);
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
                    DialogueCase{"memory_just_enough", "1 1 1", {1}, 1, 8 + BIN},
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
    Refused why;
};

// Failures and test listings name the case, not its bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

// The refusal that the dialogue made of `input`, whose words the table of
// refusals (tests/refusals.md) holds; nothing on standard output.
Refusal refusal_of(const std::string& input, std::uint64_t available = GIB) {
    DialogueEnd end;
    const Console console = run_on_console(input, [&] { end = input_data(available); });
    EXPECT_EQ(console.out, "");
    if (!std::holds_alternative<Refusal>(end.outcome)) {
        ADD_FAILURE() << "not refused";
        return {Refused::OutOfMemory, ""};
    }
    return std::get<Refusal>(end.outcome);
}

class Refusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, SayWhichAnswerWasRefusedAndWhy) {
    const RefusalCase& c = GetParam();
    const Refusal refusal = refusal_of(c.input, c.available);
    EXPECT_EQ(refusal.why, c.why) << refusal.message;
    EXPECT_EQ(refusal.message.find('\n'), std::string::npos);
}

// A refusal for the memory of `bins` bins after `values` values, with a byte
// less than they need.
RefusalCase bins_beyond(const char* name, std::uint64_t values, std::uint64_t bins) {
    std::string input = std::to_string(values);
    for (std::uint64_t k = 0; k < values; ++k) {
        input += " 1";
    }
    return {name, input + " " + std::to_string(bins), 8 * values + BIN * bins - 1,
            Refused::BinsBeyondMemory};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    testing::Values(
        RefusalCase{"zero_bins", "2 1 2 0", GIB, Refused::BinsZero},
        RefusalCase{"empty_input", "", GIB, Refused::CountEnded},
        RefusalCase{"input_ends_before_bins", "2 1 2", GIB, Refused::BinsEnded},
        RefusalCase{"letters_for_bins", "2 1 2 many", GIB, Refused::BinsNotANumber},
        RefusalCase{"a_sign_alone_for_bins", "2 1 2 -", GIB, Refused::BinsNotANumber},
        RefusalCase{"decimal_comma", "3 1,5 2 3 2", GIB, Refused::ValueDecimalComma},
        RefusalCase{"decimal_comma_in_a_later_value", "3 1 -2.25,75e1 3 2", GIB,
                    Refused::ValueDecimalComma},
        RefusalCase{"decimal_comma_in_the_last_value", "1 1,5 4", GIB, Refused::ValueDecimalComma},
        // Two commas in what is quoted of the word would be a list.
        RefusalCase{"decimal_comma_quoted_up_to_32", "1 1234567890123456789,1234567890123456789 4",
                    GIB, Refused::ValueDecimalComma},
        RefusalCase{"comma_after_white_space", "3 1 ,5 2 2", GIB, Refused::ValueNotANumber},
        // Two commas or more in the word: values separated by commas.
        RefusalCase{"a_list", "3 1,2,3 2", GIB, Refused::ValueList},
        RefusalCase{"a_list_of_fractions_ending_in_a_comma", "4 7 1.5,2.5, 2", GIB,
                    Refused::ValueList},
        RefusalCase{"a_list_in_the_last_value", "1 1,2,3 4", GIB, Refused::ValueList},
        // One comma at the end of the word: values separated by a comma and
        // a space.
        RefusalCase{"a_list_with_spaces", "3 1, 2, 3 2", GIB, Refused::ValueList},
        RefusalCase{"a_list_with_spaces_after_the_last_value", "2 1 2, 3", GIB, Refused::ValueList},
        // A value whose digits run on into a sign, a point or letters is one
        // word, not two answers.
        RefusalCase{"a_value_running_into_a_sign", "2 1-2 3 1", GIB, Refused::ValueNotANumber},
        RefusalCase{"the_last_value_running_into_letters", "3 1 2 12abc 2", GIB,
                    Refused::ValueNotANumber},
        RefusalCase{"value_out_of_range", "3 1 2 -1e999 2", GIB, Refused::ValueOutOfRange},
        RefusalCase{"input_ends_among_values", "3 1 2", GIB, Refused::ValuesEnded},
        RefusalCase{"letters_for_count", "abc", GIB, Refused::CountNotANumber},
        RefusalCase{"negative_count", "-5 1 2", GIB, Refused::CountNegative},
        RefusalCase{"negative_count_beyond_64_bits", "-99999999999999999999999", GIB,
                    Refused::CountNegative},
        RefusalCase{"negative_bins", "1 1 -1", GIB, Refused::BinsNegative},
        // The values get what there is, the bins what the values leave.
        RefusalCase{"values_beyond_the_memory", "3 1 2 3 2", 16, Refused::CountBeyondMemory},
        RefusalCase{"values_one_byte_beyond", "2 1 2 1", 15, Refused::CountBeyondMemory},
        RefusalCase{"values_leave_nothing", "2 1 2 1", 16, Refused::BinsBeyondMemory},
        bins_beyond("bins_one_byte_beyond", 1, 1), bins_beyond("bins_beyond_the_memory", 2, 3),
        bins_beyond("bins_beyond_gibibytes", 1, 268435456),
        // Digits beyond size_t: the count as typed, the bins as more.
        RefusalCase{"count_beyond_size_t", "99999999999999999999999", GIB,
                    Refused::CountBeyondSizeT},
        RefusalCase{"bins_beyond_size_t", "1 1 99999999999999999999999", GIB,
                    Refused::BinsBeyondSizeT}),
    [](const auto& info) { return std::string(info.param.name); });

// A count or a number of bins whose digits run on into more of their word
// is refused as that word, a count before anything is read after it: a
// fraction is no whole number, anything else is not written in digits.
INSTANTIATE_TEST_SUITE_P(
    RunsOn, Refusals,
    testing::Values(
        RefusalCase{"count_with_a_point", "3.0 1 2 3 2", GIB, Refused::CountNotWhole},
        RefusalCase{"count_with_a_point_alone", "3. 1 2 3 2", GIB, Refused::CountNotWhole},
        RefusalCase{"count_with_an_exponent", "1e3", GIB, Refused::CountNotInDigits},
        RefusalCase{"count_with_a_capital_exponent", "2E+1 1 2", GIB, Refused::CountNotInDigits},
        RefusalCase{"count_running_into_a_sign", "2-1 3 1", GIB, Refused::CountNotInDigits},
        RefusalCase{"count_in_hexadecimal", "0x3 1 2 3 2", GIB, Refused::CountNotInDigits},
        // The first line of a CSV file, or values typed with commas and no
        // count.
        RefusalCase{"count_a_list", "1.5,2.5,3", GIB, Refused::CountList},
        RefusalCase{"count_a_list_with_spaces", "3, 1, 2", GIB, Refused::CountList},
        RefusalCase{"count_with_a_decimal_comma", "3,5 2 3 2", GIB, Refused::CountNotWhole},
        RefusalCase{"negative_count_with_a_fraction", "-3.5", GIB, Refused::CountNotWhole},
        RefusalCase{"count_of_minus_zero_with_a_fraction", "-0.5 1", GIB, Refused::CountNotWhole},
        // Before its memory is looked at.
        RefusalCase{"count_with_a_fraction_and_no_memory", "3.0 1 2 3 2", 0,
                    Refused::CountNotWhole},
        RefusalCase{"bins_with_a_point", "3 1 2 3 2.5 60", GIB, Refused::BinsNotWhole},
        RefusalCase{"bins_with_a_decimal_comma", "3 1 2 3 2,5 60", GIB, Refused::BinsNotWhole},
        RefusalCase{"bins_with_an_exponent", "1 1 1e1", GIB, Refused::BinsNotInDigits},
        RefusalCase{"bins_running_into_a_sign", "1 1 2-1", GIB, Refused::BinsNotInDigits},
        RefusalCase{"bins_with_a_fraction_and_no_memory", "1 1 2.0", 8, Refused::BinsNotWhole}),
    [](const auto& info) { return std::string(info.param.name); });

// The library's form of the dialogue: its answers, or InputError with the
// refusal's words, and nothing written but the prompts.
TEST(InputData, ReturnsTheAnswersOrThrowsTheRefusal) {
    Input in;
    run_on_console("3 1 2 3 2", [&] { in = input_data(); });
    EXPECT_EQ(in.numbers, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(in.bin_count, 2u);
    std::string what;
    const Console console = run_on_console("2 1 2 0", [&] {
        try {
            input_data();
        } catch (const InputError& error) {
            what = error.what();
        }
    });
    EXPECT_EQ(what, refusal_of("2 1 2 0").message);
    EXPECT_EQ(console.err, DIALOGUE_PROMPTS);
}

TEST(RunHistogram, WritesTheChartAndReturnsZero) {
    int status = -1;
    const Console console =
        run_on_console("5\n1 2 3 4 5\n2\n300\n", [&] { status = run_histogram(); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(console.err, DIALOGUE_PROMPTS + HEIGHT_PROMPT);
    EXPECT_NE(console.out.find("<rect x='50' y='0' width='233.333'"), std::string::npos);
    EXPECT_EQ(console.out.substr(console.out.size() - 7), "</svg>\n");
}

// A refusal comes on a line of its own after the prompt it answers: a count
// that cannot be worked with at once, every other after the bins prompt.
TEST(RunHistogram, ReportsARefusalOnALineOfItsOwn) {
    const struct {
        const char* input;
        std::string prompts;
    } cases[] = {
        {"2 1 2 0", DIALOGUE_PROMPTS},
        {"-5 1 2 3 4 5 2", COUNT_PROMPT},
        {"3.0 1 2 3 2 60", COUNT_PROMPT},
        {"x 1 2", DIALOGUE_PROMPTS},
    };
    for (const auto& c : cases) {
        int status = -1;
        const Console console = run_on_console(c.input, [&] { status = run_histogram(); });
        EXPECT_EQ(status, 1) << c.input;
        EXPECT_EQ(console.out, "") << c.input;
        EXPECT_EQ(console.err, c.prompts + "\nhistogram: " + refusal_of(c.input).message + "\n")
            << c.input;
    }
}

// A read that the system fails ends the dialogue wherever it happens: one
// line after the prompts so far, nothing on standard output, status 1. The
// failure is the input buffer's, which keeps it.
struct ReadFailureCase {
    const char* name;
    const char* answers;  // the read after them fails
    std::string prompts;
};

class ReadFailure : public testing::TestWithParam<ReadFailureCase> {};

// The refusal of a read that fails after `answers`, handed out `piece`
// characters at a time.
Refusal refusal_of_failing_read(const char* answers, std::size_t piece) {
    FailingBuffer failing(answers, piece);
    InputBuffer in(failing);
    DialogueEnd end;
    run_on_console(in, [&] { end = input_data(GIB); });
    return std::holds_alternative<Refusal>(end.outcome) ? std::get<Refusal>(end.outcome)
                                                        : Refusal{Refused::OutOfMemory, ""};
}

// The reason in the C library's words: glibc's "Input/output error", musl's
// "I/O error".
TEST(ReadFailure, IsRefusedWithTheSystemsReason) {
    const Refusal refusal = refusal_of_failing_read("", 4096);
    EXPECT_EQ(refusal.why, Refused::ReadFailed);
    const std::string reason = std::strerror(EIO);
    ASSERT_GT(refusal.message.size(), reason.size());
    EXPECT_EQ(refusal.message.substr(refusal.message.size() - reason.size()), reason);
}

TEST_P(ReadFailure, IsReportedAndDrawsNothing) {
    const ReadFailureCase& c = GetParam();
    for (const std::size_t piece : {1, 4096}) {
        FailingBuffer failing(c.answers, piece);
        InputBuffer in(failing);
        int status = -1;
        const Console console = run_on_console(in, [&] { status = run_histogram(); });
        EXPECT_EQ(status, 1) << "pieces of " << piece;
        EXPECT_EQ(console.out, "") << "pieces of " << piece;
        EXPECT_EQ(console.err,
                  c.prompts + "histogram: " + refusal_of_failing_read("", piece).message + "\n")
            << "pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFailure,
    testing::Values(ReadFailureCase{"at_the_start", "", DIALOGUE_PROMPTS + "\n"},
                    ReadFailureCase{"in_the_count", "1", DIALOGUE_PROMPTS + "\n"},
                    // The count is beyond size_t, negative or not whole, and
                    // the rest of its word cannot be read: the read error
                    // comes first.
                    ReadFailureCase{"in_the_rest_of_a_refused_count", "99999999999999999999999x",
                                    DIALOGUE_PROMPTS + "\n"},
                    ReadFailureCase{"in_a_negative_count", "-5", DIALOGUE_PROMPTS + "\n"},
                    ReadFailureCase{"in_a_count_with_a_fraction", "3.5", DIALOGUE_PROMPTS + "\n"},
                    ReadFailureCase{"in_a_value", "3 1 2.5", DIALOGUE_PROMPTS + "\n"},
                    ReadFailureCase{"after_a_refused_word", "3 1 x", DIALOGUE_PROMPTS + "\n"},
                    ReadFailureCase{"at_the_bins", "2 1 2 ", DIALOGUE_PROMPTS + "\n"},
                    ReadFailureCase{"in_the_bins", "2 1 2 2", DIALOGUE_PROMPTS + "\n"},
                    ReadFailureCase{"in_the_height", "2 1 2 2 30",
                                    DIALOGUE_PROMPTS + HEIGHT_PROMPT}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
