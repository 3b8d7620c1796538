#include "memory_limit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#if defined(_WIN32)
#if !defined(NOMINMAX)
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
constexpr std::uint64_t GiB = std::uint64_t{1} << 30;

// What a reservation may take of `shared` bytes that others share: what the
// run takes besides off them, and the reservation's page tables, 8 bytes a
// 4 KiB page, from the same room.
constexpr std::uint64_t less_the_runs_own(std::uint64_t shared) {
    const std::uint64_t room = shared - std::min(shared, RUN_MEMORY);
    return room - room / 513;
}

TEST(MemoryAvailable, IsTheSmallestKnownFigureLessTheRunsOwnWhereOthersShare) {
    constexpr std::uint64_t VAST = std::uint64_t{1} << 63;
    constexpr std::uint64_t OWN = RUN_MEMORY;
    struct Case {
        MemoryFigures figures;
        std::uint64_t held;
        std::uint64_t available;
    };
    const std::optional<std::uint64_t> none;
    const Case cases[] = {
        {{VAST, 0, 0, 24 * GiB, none}, 0, less_the_runs_own(24 * GiB)},
        {{VAST, GiB, 0, 24 * GiB, none}, 0, GiB},
        {{VAST, 0, 0, 24 * GiB, 2 * GiB}, 0, less_the_runs_own(2 * GiB)},
        {{VAST, 3 * GiB, 0, 24 * GiB, 2 * GiB}, 0, less_the_runs_own(2 * GiB)},
        // A process limit just below a group's room less the margin: the
        // limit fails an allocation, which is refused, and takes no margin.
        {{VAST, less_the_runs_own(2 * GiB) - 1, 0, 24 * GiB, 2 * GiB},
         0,
         less_the_runs_own(2 * GiB) - 1},
        // The data limit counts as every other.
        {{VAST, 3 * GiB, 600 << 10, 24 * GiB, 2 * GiB}, 0, 600 << 10},
        {{VAST, 0, 4 * GiB, none, none}, 0, 4 * GiB},
        // The page tables of 1 GiB are 2 MiB, of the room itself as well.
        {{VAST, 0, 0, none, GiB + OWN + 2 * MiB}, 0, GiB},
        // What the values hold comes off the limits, which count it, and not
        // off the memory others share, which has it already.
        {{VAST, 3 * GiB, 0, 24 * GiB, 2 * GiB}, 2 * GiB, GiB},
        {{VAST, 0, 3 * GiB, 24 * GiB, 2 * GiB}, GiB, less_the_runs_own(2 * GiB)},
        {{VAST, GiB, 0, none, none}, 2 * GiB, 0},
        // A 32-bit process on a large machine.
        {{2 * GiB - 1, 0, 0, 24 * GiB, none}, 0, 2 * GiB - 1},
        // A group at its limit, or with less room than the run's own needs,
        // leaves nothing; a known 0 is not an unknown figure.
        {{VAST, 0, 0, 24 * GiB, 0}, 0, 0},
        {{VAST, 0, 0, 24 * GiB, OWN - 1}, 0, 0},
        {{VAST, 0, 0, 0, none}, 0, 0},
        // Physical memory unknown.
        {{VAST, 0, 0, none, none}, 0, VAST},
        {{}, 0, std::numeric_limits<std::uint64_t>::max()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(memory_available(c.figures, c.held), c.available);
    }
}

// What the platform itself says of the physical memory, asked directly:
// the kernel's MemAvailable and MemTotal on Linux, GlobalMemoryStatusEx on
// Windows; none where the platform has neither (no /proc/meminfo).
struct PlatformMemory {
    std::uint64_t available = 0;
    std::uint64_t installed = 0;
};

std::optional<PlatformMemory> platform_memory() {
#if defined(_WIN32)
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) {
        return std::nullopt;
    }
    return PlatformMemory{status.ullAvailPhys, status.ullTotalPhys};
#else
    std::ifstream meminfo("/proc/meminfo");
    if (!meminfo) {
        return std::nullopt;
    }
    PlatformMemory memory;
    for (std::string name, unit; meminfo >> name;) {
        std::uint64_t kilobytes = 0;
        meminfo >> kilobytes >> unit;
        if (name == "MemTotal:") {
            memory.installed = kilobytes << 10;
        } else if (name == "MemAvailable:") {
            memory.available = kilobytes << 10;
        }
    }
    return memory;
#endif
}

// The memory available moves with every other process and the page cache,
// by any amount between any two readings, so no tolerance holds it. The
// program's reading is held between the platform's own taken just before
// and just after: where the figure moved one way, it lies between them. A
// window in which it moved both ways proves nothing and the next is taken;
// a program that reads another figure (what is installed, the free pages
// without the page cache) misses every window.
TEST(MemoryAvailable, ThisMachineGivesWhatIsAvailableNotWhatIsInstalled) {
    if (!platform_memory()) {
        GTEST_SKIP() << "the platform does not say what memory is available here";
    }
    constexpr int TRIES = 1000;
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::uint64_t seen = 0;
    for (int window = 0; window < TRIES; ++window) {
        const std::optional<PlatformMemory> before = platform_memory();
        const MemoryFigures figures = memory_figures();
        const std::optional<PlatformMemory> after = platform_memory();
        ASSERT_TRUE(before && after && figures.physical.has_value());
        seen = *figures.physical;
        // What holds at every moment, whatever else runs.
        ASSERT_GT(seen, 0U);
        ASSERT_LE(seen, before->installed);
        ASSERT_LE(memory_available(figures), less_the_runs_own(seen));
        low = std::min(before->available, after->available);
        high = std::max(before->available, after->available);
        if (low <= seen && seen <= high) {
            return;
        }
    }
    ADD_FAILURE() << "in none of " << TRIES << " windows between the platform's readings; last "
                  << seen << " outside [" << low << ", " << high << "]";
}

}  // namespace
