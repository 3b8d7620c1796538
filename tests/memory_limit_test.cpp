#include "memory_limit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
constexpr std::uint64_t GiB = std::uint64_t{1} << 30;

TEST(MemoryAvailable, IsTheSmallestKnownFigure) {
    struct Case {
        MemoryFigures figures;
        std::uint64_t available;
    };
    const Case cases[] = {
        {{std::uint64_t{1} << 63, 24 * GiB, 0, 0, 0}, 24 * GiB},
        {{std::uint64_t{1} << 63, 24 * GiB, GiB, 0, 0}, GiB},
        {{std::uint64_t{1} << 63, 24 * GiB, 0, 2 * GiB, 0}, 2 * GiB},
        {{std::uint64_t{1} << 63, 24 * GiB, 3 * GiB, 2 * GiB, 0}, 2 * GiB},
        // The data limit counts as every other.
        {{std::uint64_t{1} << 63, 24 * GiB, 3 * GiB, 2 * GiB, 600 << 10}, 600 << 10},
        {{std::uint64_t{1} << 63, 24 * GiB, 0, 0, 4 * GiB}, 4 * GiB},
        // A 32-bit process on a large machine.
        {{2 * GiB - 1, 24 * GiB, 0, 0, 0}, 2 * GiB - 1},
        // Physical memory unknown.
        {{std::uint64_t{1} << 63, 0, 0, 0, 0}, std::uint64_t{1} << 63},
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

TEST(GroupLimitIn, ReadsByteCountsAndTheWaysOfSayingNone) {
    struct Case {
        const char* text;
        std::uint64_t limit;
    };
    const Case cases[] = {
        {"67108864\n", 64 * MiB},
        {"1\n", 1},
        {"max\n", 0},
        // v1's "no limit" with 4 KiB and with 64 KiB pages.
        {"9223372036854771712\n", 0},
        {"9223372036854710272\n", 0},
        // Just below that it is a limit, if a large one.
        {"9223372036853723136\n", 9223372036853723136U},
        {"99999999999999999999999\n", 0},
        {"", 0},
        {"\n", 0},
        {"12ab\n", 0},
        {"-5\n", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(group_limit_in(c.text), c.limit) << c.text;
    }
}

TEST(GroupLimitFiles, AreTheGroupsAndTheGroupsAboveThem) {
    EXPECT_EQ(group_limit_files("4:memory:/box/run\n"),
              (std::vector<std::string>{"/sys/fs/cgroup/memory/box/run/memory.limit_in_bytes",
                                        "/sys/fs/cgroup/memory/box/memory.limit_in_bytes",
                                        "/sys/fs/cgroup/memory/memory.limit_in_bytes"}));
    EXPECT_EQ(
        group_limit_files("0::/user.slice/a.scope\n"),
        (std::vector<std::string>{
            "/sys/fs/cgroup/user.slice/a.scope/memory.max", "/sys/fs/cgroup/user.slice/memory.max",
            "/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/unified/user.slice/a.scope/memory.max",
            "/sys/fs/cgroup/unified/user.slice/memory.max", "/sys/fs/cgroup/unified/memory.max"}));
    EXPECT_EQ(group_limit_files("0::/\n"),
              (std::vector<std::string>{"/sys/fs/cgroup/memory.max",
                                        "/sys/fs/cgroup/unified/memory.max"}));
    // The path is everything after the second colon, colons and all.
    EXPECT_EQ(group_limit_files("7:memory:/pod:a/c:1\n"),
              (std::vector<std::string>{"/sys/fs/cgroup/memory/pod:a/c:1/memory.limit_in_bytes",
                                        "/sys/fs/cgroup/memory/pod:a/memory.limit_in_bytes",
                                        "/sys/fs/cgroup/memory/memory.limit_in_bytes"}));
}

// /proc/self/cgroup as v1, v2 and hybrid hosts write it, this machine's among
// them, with the limit files that exist there.
const char* const V1_MEMBERSHIP =
    "9:name=systemd:/\n8:pids:/\n7:blkio:/\n4:memory:/process_api/34b2a00a\n3:cpuset:/\n"
    "2:cpuacct:/\n1:cpu:/\n0::/\n";
const char* const V1_GROUP = "/sys/fs/cgroup/memory/process_api/34b2a00a/memory.limit_in_bytes";
const char* const V1_PARENT = "/sys/fs/cgroup/memory/process_api/memory.limit_in_bytes";
const char* const V1_ROOT = "/sys/fs/cgroup/memory/memory.limit_in_bytes";
const char* const V1_NONE = "9223372036854771712\n";
const char* const V2_MEMBERSHIP = "0::/system.slice/histogram.service\n";
const char* const V2_GROUP = "/sys/fs/cgroup/system.slice/histogram.service/memory.max";
const char* const V2_PARENT = "/sys/fs/cgroup/system.slice/memory.max";
const char* const HYBRID_MEMBERSHIP =
    "12:cpu,cpuacct:/user.slice\n6:memory:/user.slice/session-2.scope\n"
    "1:name=systemd:/user.slice/session-2.scope\n0::/user.slice/session-2.scope\n";
const char* const HYBRID_V1_GROUP =
    "/sys/fs/cgroup/memory/user.slice/session-2.scope/memory.limit_in_bytes";
const char* const HYBRID_V2_GROUP = "/sys/fs/cgroup/unified/user.slice/session-2.scope/memory.max";

TEST(GroupLimit, IsTheSmallestLimitOfTheGroupsAndTheirParents) {
    struct Case {
        const char* name;
        const char* membership;
        std::map<std::string, std::string> files;
        std::uint64_t limit;
    };
    const Case cases[] = {
        {"v1, the group limited",
         V1_MEMBERSHIP,
         {{V1_GROUP, "67108864\n"}, {V1_PARENT, V1_NONE}, {V1_ROOT, V1_NONE}},
         64 * MiB},
        {"v1, a parent limited more",
         V1_MEMBERSHIP,
         {{V1_GROUP, "67108864\n"}, {V1_PARENT, "33554432\n"}, {V1_ROOT, V1_NONE}},
         32 * MiB},
        {"v1, a parent limited less",
         V1_MEMBERSHIP,
         {{V1_GROUP, V1_NONE}, {V1_PARENT, "134217728\n"}, {V1_ROOT, V1_NONE}},
         128 * MiB},
        {"v1, no limit anywhere",
         V1_MEMBERSHIP,
         {{V1_GROUP, V1_NONE}, {V1_PARENT, V1_NONE}, {V1_ROOT, V1_NONE}},
         0},
        // In a container the group's own folder is the mount's root.
        {"v1, only the mount's root there", V1_MEMBERSHIP, {{V1_ROOT, "268435456\n"}}, 256 * MiB},
        {"v1 controllers mounted together",
         "5:cpu,memory:/job\n",
         {{"/sys/fs/cgroup/memory/job/memory.limit_in_bytes", "1048576\n"}},
         MiB},
        {"v2, the group limited",
         V2_MEMBERSHIP,
         {{V2_GROUP, "536870912\n"}, {V2_PARENT, "max\n"}},
         512 * MiB},
        {"v2, a parent limited more",
         V2_MEMBERSHIP,
         {{V2_GROUP, "536870912\n"}, {V2_PARENT, "268435456\n"}},
         256 * MiB},
        {"v2, max everywhere", V2_MEMBERSHIP, {{V2_GROUP, "max\n"}, {V2_PARENT, "max\n"}}, 0},
        {"hybrid, v1 limited", HYBRID_MEMBERSHIP, {{HYBRID_V1_GROUP, "1073741824\n"}}, GiB},
        {"hybrid, both limited",
         HYBRID_MEMBERSHIP,
         {{HYBRID_V1_GROUP, "1073741824\n"}, {HYBRID_V2_GROUP, "805306368\n"}},
         768 * MiB},
        {"hybrid, v1 unlimited", HYBRID_MEMBERSHIP, {{HYBRID_V1_GROUP, V1_NONE}}, 0},
        // A file of the wrong hierarchy is not looked at.
        {"v2 limit file beside a v1 group",
         V1_MEMBERSHIP,
         {{"/sys/fs/cgroup/process_api/34b2a00a/memory.max", "1048576\n"}},
         0},
        // Nor the memory hierarchy's file at another controller's path.
        {"v1 memory file at the cpu group's path",
         "5:cpu:/other\n4:memory:/job\n",
         {{"/sys/fs/cgroup/memory/other/memory.limit_in_bytes", "1048576\n"}},
         0},
        {"missing files", V1_MEMBERSHIP, {}, 0},
        {"no membership", "", {{V1_ROOT, "1048576\n"}}, 0},
        {"odd lines", "garbage\n3:memory\n4:memory:relative\n\n", {{V1_ROOT, "1048576\n"}}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(group_limit(c.membership, c.files), c.limit) << c.name;
    }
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
        double needed;
        std::uint64_t available;
        bool at_least;
        const char* text;
    };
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
    return {text.substr(need.size(), split - need.size()),
            text.substr(split + middle.size(), end - split - middle.size())};
}

// Every refusal of a count one value, or a few, beyond what is available,
// around every unit's boundaries and across the range of machines.
TEST(MemoryNeeds, NeverShowsEqualFigures) {
    std::mt19937_64 random(20261231);
    std::vector<std::uint64_t> availables;
    for (int shift = 10; shift < 63; ++shift) {
        const std::uint64_t unit = std::uint64_t{1} << shift;
        for (const std::uint64_t near : {unit - 8, unit, unit + 8, unit * 1023 / 1024}) {
            availables.push_back(near);
        }
    }
    for (int k = 0; k < 2000; ++k) {
        availables.push_back(random() >> (random() % 54));
    }
    for (const std::uint64_t available : availables) {
        for (const std::uint64_t step : {8, 16, 24, 4096}) {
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
