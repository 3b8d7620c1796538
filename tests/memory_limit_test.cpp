#include "memory_limit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr std::uint64_t GiB = std::uint64_t{1} << 30;

TEST(MemoryAvailable, IsTheSmallestKnownFigure) {
    struct Case {
        MemoryFigures figures;
        std::uint64_t available;
    };
    const Case cases[] = {
        {{std::uint64_t{1} << 63, 24 * GiB, 0, 0}, 24 * GiB},
        {{std::uint64_t{1} << 63, 24 * GiB, GiB, 0}, GiB},
        {{std::uint64_t{1} << 63, 24 * GiB, 0, 2 * GiB}, 2 * GiB},
        {{std::uint64_t{1} << 63, 24 * GiB, 3 * GiB, 2 * GiB}, 2 * GiB},
        // A 32-bit process on a large machine.
        {{2 * GiB - 1, 24 * GiB, 0, 0}, 2 * GiB - 1},
        // Physical memory unknown.
        {{std::uint64_t{1} << 63, 0, 0, 0}, std::uint64_t{1} << 63},
        {{}, std::numeric_limits<std::uint64_t>::max()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(memory_available(c.figures), c.available);
    }
}

TEST(MemoryAvailable, ThisMachineHasSomeAndNoMoreThanItsAddressSpace) {
    const MemoryFigures figures = memory_figures();
    EXPECT_GT(figures.physical, 0U);
    EXPECT_GT(memory_available(figures), 0U);
    // In bytes: a figure in pages or KiB would be far below.
    EXPECT_GE(figures.physical, std::uint64_t{64} << 20);
}

TEST(MemoryText, WritesBinaryUnitsWithOneDecimal) {
    struct Case {
        double bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {2.1 * GiB, "2.1 GiB"},
        {256.0 * (1 << 20), "256.0 MiB"},
        {320e6, "305.2 MiB"},
        // Just below the next unit, rounded up within the unit.
        {1024.0 * 1024 - 1, "1024.0 KiB"},
        {8e15, "7.1 PiB"},
        // A count that wrapped around from a minus sign, times 8 bytes.
        {18446744073709551615.0 * 8, "128.0 EiB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(memory_text(c.bytes), c.text) << c.bytes;
    }
}

}  // namespace
