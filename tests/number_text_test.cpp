#include "number_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <utility>

#include "console.h"
#include "cxx20_shim.h"

namespace {

std::string number_text(double value) {
    char text[NUMBER_TEXT_ROOM];
    return {text, write_number(text, value)};
}

TEST(NumberText, MatchesPrintfInTheCLocaleOverRandomDoubles) {
    std::setlocale(LC_ALL, "C");
    std::mt19937_64 random(20261230);
    std::uniform_real_distribution<double> small(-1e7, 1e7);
    for (int i = 0; i < 300000 / HISTOGRAM_TEST_RANDOM_ROUNDS_DIVISOR; ++i) {
        // Every bit pattern but the not-a-number ones: all exponents, subnormals.
        double value = histogram::bit_cast<double>(random());
        if (i % 3 == 1) {
            value = small(random);
        } else if (i % 3 == 2) {
            // Short decimals, where ties to even decide the sixth digit.
            value = static_cast<double>(static_cast<std::int64_t>(random() % 20000001) - 10000000) /
                    std::pow(10.0, static_cast<double>(random() % 12));
        }
        if (std::isnan(value)) {
            continue;
        }
        ASSERT_EQ(number_text(value), printf_g(value)) << std::hexfloat << value;
    }
}

TEST(NumberText, MatchesPrintfOnWholeNumbers) {
    // Whole numbers take their own path; ties at the sixth digit round to even.
    std::setlocale(LC_ALL, "C");
    std::mt19937_64 random(3);
    for (int i = 0; i < 200000 / HISTOGRAM_TEST_RANDOM_ROUNDS_DIVISOR; ++i) {
        const int digits = 1 + static_cast<int>(random() % 19);
        double value =
            static_cast<double>(random() % static_cast<std::uint64_t>(std::pow(10.0, digits)));
        if (i % 4 == 1) {
            // A 5 right after the sixth digit, followed by zeros: an exact tie.
            const double unit = std::pow(10.0, std::max(digits - 6, 1));
            value = std::floor(value / unit) * unit + unit / 2;
        }
        if (i % 2 == 0) {
            value = -value;
        }
        ASSERT_EQ(number_text(value), printf_g(value)) << std::fixed << value;
    }
}

TEST(NumberText, WritesTheNotationOfG) {
    const std::pair<double, const char*> cases[] = {
        {400, "400"},
        {233.33333333333334, "233.333"},
        {181.5625, "181.562"},
        {181.5625000000001, "181.563"},
        {1e6, "1e+06"},
        {999999.5, "1e+06"},
        {123456, "123456"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {-0.0, "-0"},
        {0, "0"},
        {-2.5, "-2.5"},
        {1e300, "1e+300"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {DBL_TRUE_MIN, "4.94066e-324"},
        {3000020, "3.00002e+06"},
        {1000005, "1e+06"},
        {1000015, "1.00002e+06"},
        {9999995, "1e+07"},
        {0x1p63, "9.22337e+18"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(number_text(value), text) << value;
    }
}

TEST(NumberText, WritesNanWithoutSign) {
    EXPECT_EQ(number_text(std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(number_text(-std::numeric_limits<double>::quiet_NaN()), "nan");
}

TEST(NumberText, KeepsThePointUnderADecimalCommaLocale) {
    // The chart switches the process locale to "Russian", which Windows has
    // and whose decimal separator is a comma; Linux names such locales
    // otherwise, where they are installed. musl takes every name and keeps
    // the point in all of them.
    for (const char* name : {"Russian", "ru_RU.UTF-8", "de_DE.UTF-8", "ru_RU.CP1251"}) {
        if (std::setlocale(LC_ALL, name) != nullptr && printf_g(0.5) == "0,5") {
            EXPECT_EQ(number_text(0.5), "0.5") << name;
            EXPECT_EQ(number_text(233.33333333333334), "233.333") << name;
        }
    }
#ifdef HISTOGRAM_TEST_RUSSIAN_LOCALE
    EXPECT_NE(std::setlocale(LC_ALL, "Russian"), nullptr);
#endif
    std::setlocale(LC_ALL, "C");
}

}  // namespace
