/*
 * Checks the text that states byte counts in binary units and the refusal sentence that sets a
 * needed amount against an available one. Tables of exact strings pin rounding, the step to the
 * next unit and the number of decimals. A last test parses the two figures back out of generated
 * sentences and requires them to differ, since a refusal showing equal figures would contradict
 * itself.
 */
#include "memory_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// 64-bit, so products such as 24 * GiB do not overflow where size_t has 32 bits.
constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
constexpr std::uint64_t GiB = std::uint64_t{1} << 30;

TEST(MemoryText, WritesBinaryUnitsWithOneDecimal) {
    struct Case {
        double bytes;
        const char* text;
    };
    // The unit depends on the rounded figure: 1023.94 MiB stays 1023.9 MiB, while 1023.95 MiB
    // would round to 1024.0 and so becomes 1.0 GiB.
    const Case cases[] = {
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {2.1 * GiB, "2.1 GiB"},
        {256.0 * MiB, "256.0 MiB"},
        {320e6, "305.2 MiB"},
        // What rounds to 1024 of a unit is one of the next.
        {1024.0 * 1024 - 1, "1.0 MiB"},
        {1023.95 * MiB, "1.0 GiB"},
        {1023.94 * MiB, "1023.9 MiB"},
        {static_cast<double>(GiB - 1), "1.0 GiB"},
        {8e15, "7.1 PiB"},
        // A count that wrapped around from a minus sign, times 8 bytes: EiB
        // is the largest unit.
        {18446744073709551615.0 * 8, "128.0 EiB"},
        {18446744073709551615.0 * 16 * 1024, "262144.0 EiB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(memory_text(c.bytes), c.text) << c.bytes;
    }
}

TEST(MemoryText, WritesTheDecimalsAskedFor) {
    struct Case {
        double bytes;
        int decimals;
        const char* text;
    };
    // The carry into the next unit follows the decimals asked for: at two, 1023.999 MiB becomes
    // 1.00 GiB but 1023.99 MiB stays. Plain bytes take no decimals.
    const Case cases[] = {
        {1536, 2, "1.50 KiB"},
        {1024 + 1, 3, "1.001 KiB"},
        {23.53 * GiB, 2, "23.53 GiB"},
        {23.4999 * GiB, 3, "23.500 GiB"},
        {1023.999 * MiB, 2, "1.00 GiB"},
        {1023.99 * MiB, 2, "1023.99 MiB"},
        {1536, 0, "2 KiB"},
        {100, 3, "100 bytes"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(memory_text(c.bytes, c.decimals), c.text) << c.bytes;
    }
}

TEST(MemoryNeeds, ShowsAsManyDecimalsAsTellTheFiguresApart) {
    struct Case {
        // A double, because a need can exceed 64 bits, as the 128.0 EiB case does.
        double needed;
        std::uint64_t available;
        bool at_least;
        const char* text;
    };
    // With one decimal, 23.53 and 23.47 GiB would both read 23.5, so two are expected; 23.503 and
    // 23.501 take three. Figures in different units already differ at one.
    const Case cases[] = {
        {1.5 * GiB, GiB, false, "they need 1.5 GiB of memory, and 1.0 GiB is available"},
        {1.5 * GiB, GiB, true, "they need more than 1.5 GiB of memory, and 1.0 GiB is available"},
        {static_cast<double>(GiB), 1023 * MiB, false,
         "they need 1.0 GiB of memory, and 1023.0 MiB is available"},
        {23.53 * GiB, static_cast<std::uint64_t>(23.47 * GiB), false,
         "they need 23.53 GiB of memory, and 23.47 GiB is available"},
        {23.503 * GiB, static_cast<std::uint64_t>(23.501 * GiB), false,
         "they need 23.503 GiB of memory, and 23.501 GiB is available"},
        // One value more than there is room for: only bytes tell them apart.
        {25270337544.0, 25270337536, false,
         "they need 25270337544 bytes of memory, and 25270337536 bytes is available"},
        {1000, 999, false, "they need 1000 bytes of memory, and 999 bytes is available"},
        {18446744073709551615.0 * 8, 24 * GiB, false,
         "they need 128.0 EiB of memory, and 24.0 GiB is available"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(memory_needs(c.needed, c.available, c.at_least), c.text);
    }
}

// The two figures of a refusal, needed and available.
std::pair<std::string, std::string> figures_of(const std::string& text) {
    const std::string need = "they need ";
    const std::string middle = " of memory, and ";
    const std::size_t split = text.find(middle);
    const std::size_t end = text.rfind(" is available");
    // Cuts by the fixed wording, so a sentence with "more than" would keep those words in its
    // first figure.
    return {text.substr(need.size(), split - need.size()),
            text.substr(split + middle.size(), end - split - middle.size())};
}

// Every refusal of a count one value, or a few, beyond what is available,
// around every unit's boundaries and across the range of machines.
TEST(MemoryNeeds, NeverShowsEqualFigures) {
    // The fixed seed repeats the same values on every run.
    std::mt19937_64 random(20261231);
    std::vector<std::uint64_t> availables;
    for (int shift = 10; shift < 63; ++shift) {
        const std::uint64_t unit = std::uint64_t{1} << shift;
        for (const std::uint64_t edge : {unit - 8, unit, unit + 8, unit * 1023 / 1024}) {
            availables.push_back(edge);
        }
    }
    for (int k = 0; k < 2000; ++k) {
        // Shifting by 0 to 53 bits spreads the values over many magnitudes, down to at most 2047
        // at the largest shift.
        availables.push_back(random() >> (random() % 54));
    }
    for (const std::uint64_t available : availables) {
        for (const std::uint64_t step : {8, 16, 24, 4096}) {
            // Rounds down to whole 8-byte values before adding the step: 1023 and 8 give (127 + 1)
            // * 8 = 1024. A sum that wraps past 64 bits comes out small and is skipped below.
            const double needed = static_cast<double>((available / 8 + step / 8) * 8);
            if (needed <= static_cast<double>(available)) {
                continue;  // no refusal: a double cannot hold the difference
            }
            const auto [need, there] = figures_of(memory_needs(needed, available));
            EXPECT_NE(need, there) << available << " " << needed;
        }
    }
}

}  // namespace
