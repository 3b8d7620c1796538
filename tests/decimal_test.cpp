#include "decimal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>

namespace {

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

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
    for (int round = 0; round < 200000; ++round) {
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
    for (const Case& c : CASES) {
        const std::string text = c.text;
        double value = 0.0;
        const char* const end = parse_short_decimal(text.data(), text.data() + text.size(), value);
        EXPECT_EQ(end != nullptr, c.taken) << "'" << c.text << "'";
        if (end != nullptr) {
            EXPECT_EQ(static_cast<std::size_t>(end - text.data()), c.length)
                << "'" << c.text << "'";
        }
    }
    double zero = 1.0;
    const std::string negative_zero = "-0.000 ";
    parse_short_decimal(negative_zero.data(), negative_zero.data() + negative_zero.size(), zero);
    EXPECT_EQ(bits(zero), bits(-0.0));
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
