#include "decimal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cxx20_shim.h"

namespace {

std::uint64_t bits(double x) { return histogram::bit_cast<std::uint64_t>(x); }

// Texts of the short shape and of shapes just beyond it: signs, digits on
// either side of a point, and what may follow, cut at random before the end
// of the text or not.
std::string random_text(std::mt19937_64& random) {
    std::string text;
    const char* const SIGNS[] = {"", "", "-", "+"};
    text += SIGNS[random() % 4];
    const auto digits = [&](std::size_t most) {
        const std::size_t count = random() % (most + 1);
        for (std::size_t i = 0; i < count; ++i) {
            // Runs of nines and zeros reach the largest and the smallest.
            const auto kind = random() % 4;
            text += kind == 0 ? '9' : kind == 1 ? '0' : static_cast<char>('0' + random() % 10);
        }
    };
    digits(9);
    if (random() % 4 != 0) {
        text += '.';
        digits(10);
    }
    const char* const FOLLOWERS[] = {" ", "\n", "\t", "e5", "E-1", ".5", ",", "x", "-", ""};
    text += FOLLOWERS[random() % std::size(FOLLOWERS)];
    text.append(random() % 20, ' ');
    return text;
}

// Wherever the short path converts, it gives the library's value of the
// characters it takes, and takes those the library takes.
TEST(ShortDecimal, GivesTheLibrarysValueAndEnd) {
    std::mt19937_64 random(20261230);
    for (int round = 0; round < 200000 / HISTOGRAM_TEST_RANDOM_ROUNDS_DIVISOR; ++round) {
        const std::string text = random_text(random);
        const char* const first = text.data();
        const char* const last = first + random() % (text.size() + 1);
        double value = -7.25;
        const char* const end = parse_short_decimal(first, last, value);
        if (end == nullptr) {
            EXPECT_EQ(bits(value), bits(-7.25)) << "'" << text << "'";
            continue;
        }
        ASSERT_LT(end, last) << "'" << text << "'";
        double expected = 0.0;
        const DecimalResult result = parse_decimal(first, end, expected);
        ASSERT_EQ(result.error, std::errc{}) << "'" << text << "'";
        ASSERT_EQ(result.end, end) << "'" << text << "'";
        ASSERT_EQ(bits(value), bits(expected)) << "'" << text << "'";
        // It stops where the library stops, but before an exponent, which
        // its caller then leaves to the library.
        if (*end != 'e' && *end != 'E') {
            ASSERT_EQ(parse_decimal(first, last, expected).end, end) << "'" << text << "'";
        }
    }
}

// The shapes it takes, at their edges, and those it leaves to the library.
TEST(ShortDecimal, TakesTheShortShapeAndNothingElse) {
    struct Case {
        const char* text;
        bool taken;
        std::size_t length;  // of the number, where taken
    };
    const Case CASES[] = {
        {"-0.959055\n", true, 9},
        {"0.243348 ", true, 8},
        {"-0.000 ", true, 6},
        {"-0 ", true, 2},
        {"5. ", true, 2},
        {".5 ", true, 2},
        {"-.5 ", true, 3},
        {"1234567.1234567 ", true, 15},
        {"-123456.1234567 ", true, 15},
        {"9999999.9999999 ", true, 15},
        {"0.00000001 ", true, 10},
        {"-0.99999999 ", true, 11},
        {"1234567 ", true, 7},
        {"1.5e3 ", true, 3},  // the caller sees the exponent
        {"12345678.5 ", false, 0},
        {"-1234567.5 ", false, 0},
        {"0.123456789 ", false, 0},
        {"1234567.12345678 ", false, 0},  // 16 bytes: what ends it lies beyond
        {"12345678 ", false, 0},
        {"+1 ", false, 0},
        {"- ", false, 0},
        {". ", false, 0},
        {"-. ", false, 0},
        {"inf ", false, 0},
        {"", false, 0},
    };
    // Where the division would round twice the path is off and takes nothing.
    constexpr bool ON = short_decimal::DIVISION_ROUNDS_ONCE;
    for (const Case& c : CASES) {
        const std::string text = c.text;
        double value = 0.0;
        const char* const end = parse_short_decimal(text.data(), text.data() + text.size(), value);
        EXPECT_EQ(end != nullptr, ON && c.taken) << "'" << c.text << "'";
        if (end != nullptr) {
            EXPECT_EQ(static_cast<std::size_t>(end - text.data()), c.length)
                << "'" << c.text << "'";
        }
    }
    double zero = 1.0;
    const std::string negative_zero = "-0.000 ";
    parse_short_decimal(negative_zero.data(), negative_zero.data() + negative_zero.size(), zero);
    EXPECT_EQ(bits(zero), bits(ON ? -0.0 : 1.0));
}

bool is_plain_digit(char c) { return '0' <= c && c <= '9'; }

// Where the short shape's text ends, judged one byte at a time with the plain
// digit test; nullptr where the text has another shape or reaches `last`, or
// where the path is off.
const char* short_shape_end(const char* first, const char* last) {
    if (!short_decimal::DIVISION_ROUNDS_ONCE) {
        return nullptr;
    }
    const std::ptrdiff_t window = std::min<std::ptrdiff_t>(last - first, 16);
    std::ptrdiff_t i = window > 0 && first[0] == '-' ? 1 : 0;
    const std::ptrdiff_t integer_start = i;
    while (i < window && is_plain_digit(first[i])) {
        ++i;
    }
    if (i > 7) {
        return nullptr;
    }
    std::ptrdiff_t digits = i - integer_start;
    if (i < window && first[i] == '.') {
        const std::ptrdiff_t point = i++;
        while (i < window && is_plain_digit(first[i])) {
            ++i;
        }
        if (i - point - 1 > 8) {
            return nullptr;
        }
        digits += i - point - 1;
    }
    return digits == 0 || i >= window ? nullptr : first + i;
}

// Each of the 256 byte values in each of the 16 places of the window: in the
// integer digits, in the fraction digits, as the byte that ends the number
// and past it, with and without a sign, in texts longer and shorter than the
// window. A byte that only looks like a digit
// to a test of its low bits (':', '/', 0xB0 to 0xB9) must end the number.
TEST(ShortDecimal, TakesAsDigitsExactlyTheBytesZeroToNine) {
    std::vector<std::string> bases = {
        "1234567.12345678 9",  // no end within the window
        "1234567.1234567 89",
        "-123456.1234567 89",
        "-1234567 901234567",
        ".12345678 90123456",
        "1234567890123456789",
        "-1.5 ",  // shorter than the window
        "7 ",
    };
    // The number ending at each place, the rest of the window digits.
    for (std::size_t end = 0; end < 16; ++end) {
        std::string number;
        for (std::size_t i = 0; i < end; ++i) {
            number += i == 7 ? '.' : static_cast<char>('0' + (7 * i + 3) % 10);
        }
        bases.push_back(number);
        bases.back().append(" 1234567890123456");
        if (end > 0) {
            bases.push_back(number);
            bases.back().front() = '-';
            bases.back().append(" 1234567890123456");
        }
    }
    std::vector<std::string> wrong;
    for (const std::string& base : bases) {
        for (std::size_t at = 0; at < std::min<std::size_t>(16, base.size()); ++at) {
            for (int byte = 0; byte < 256; ++byte) {
                std::string text = base;
                text[at] = static_cast<char>(byte);
                const char* const first = text.data();
                const char* const last = first + text.size();
                double value = -7.25;
                const char* const end = parse_short_decimal(first, last, value);
                const char* const expected_end = short_shape_end(first, last);
                double expected = -7.25;
                if (expected_end != nullptr) {
                    parse_decimal(first, expected_end, expected);
                }
                if (end != expected_end || bits(value) != bits(expected)) {
                    wrong.push_back("byte " + std::to_string(byte) + " at " + std::to_string(at) +
                                    " of '" + base + "'");
                }
            }
        }
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " texts judged wrongly, the first "
                               << (wrong.empty() ? "" : wrong.front());
}

// A number that reaches the end of the text may go on beyond it.
TEST(ShortDecimal, LeavesANumberThatReachesTheEnd) {
    for (const std::string text : {"1.5", "-0.959055", "1234567.1234567", "7"}) {
        double value = 0.0;
        EXPECT_EQ(parse_short_decimal(text.data(), text.data() + text.size(), value), nullptr)
            << "'" << text << "'";
    }
    double value = 3.0;
    EXPECT_EQ(parse_short_decimal(nullptr, nullptr, value), nullptr);
    EXPECT_EQ(value, 3.0);
}

}  // namespace
