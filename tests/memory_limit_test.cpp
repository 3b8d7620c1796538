#include "memory_limit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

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

TEST(AvailableInMeminfo, ReadsMemAvailableInKilobytes) {
    const std::string MACHINE =
        "MemTotal:       24678068 kB\nMemFree:        20475664 kB\n"
        "MemAvailable:   23810324 kB\nBuffers:          123456 kB\n";
    struct Case {
        std::string text;
        std::optional<std::uint64_t> bytes;
    };
    const Case cases[] = {
        {MACHINE, std::uint64_t{23810324} * 1024},
        // Kernels before 3.14 have no such line.
        {"MemTotal:       24678068 kB\nMemFree:        20475664 kB\n", std::nullopt},
        {"MemAvailable: 0 kB\n", 0},
        {"MemAvailable:   12 MB\n", std::nullopt},
        {"MemAvailable:\n", std::nullopt},
        {"MemAvailable: 99999999999999999999 kB\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(available_in_meminfo(c.text), c.bytes) << c.text;
    }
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
        {"12 34\n", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(group_limit_in(c.text), c.limit) << c.text;
    }
}

// /proc/self/mountinfo's lines for the hierarchies, as a host, a container
// and a cgroup namespace made without a new mount show them.
const char* const HOST_MOUNTS =
    "25 30 0:22 / /sys rw,nosuid - sysfs sysfs rw\n"
    "36 25 0:31 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "41 36 0:37 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n";
const char* const NAMESPACE_MOUNTS =
    "36 25 0:31 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "40 36 0:36 /../../.. /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";
const char* const CONTAINER_MOUNTS =
    "40 36 0:36 /docker/abc /sys/fs/cgroup/memory ro,nosuid - cgroup cgroup rw,memory\n";
const char* const V2_MOUNTS = "30 24 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";

TEST(GroupMounts, TakeTheirRootsFromMountinfo) {
    const auto roots = [](const char* mountinfo) {
        std::vector<std::string> roots;
        for (const GroupMount& mount : group_mounts(mountinfo)) {
            roots.push_back(mount.point + " " + mount.root + (mount.v1 ? " v1" : " v2"));
        }
        return roots;
    };
    EXPECT_EQ(roots(HOST_MOUNTS),
              (std::vector<std::string>{"/sys/fs/cgroup/memory / v1", "/sys/fs/cgroup / v2",
                                        "/sys/fs/cgroup/unified / v2"}));
    EXPECT_EQ(roots(NAMESPACE_MOUNTS)[0], "/sys/fs/cgroup/memory /../../.. v1");
    EXPECT_EQ(roots(CONTAINER_MOUNTS)[0], "/sys/fs/cgroup/memory /docker/abc v1");
    EXPECT_EQ(roots("")[0], "/sys/fs/cgroup/memory / v1");
    struct Case {
        const char* root;
        std::size_t levels;
    };
    const Case cases[] = {{"/", 0},         {"/docker/abc", 0}, {"/..", 1},
                          {"/../../..", 3}, {"/../x", 1},       {"/..x", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(levels_above_namespace(c.root), c.levels) << c.root;
    }
}

std::vector<std::string> folders_of(const char* membership, const char* mountinfo,
                                    const std::map<std::string, std::string>& roots = {}) {
    std::vector<std::string> folders;
    for (const GroupFolder& group : group_folders(membership, group_mounts(mountinfo), roots)) {
        folders.push_back(limit_file(group));
    }
    return folders;
}

TEST(GroupFolders, AreTheGroupsAndTheGroupsAboveThem) {
    EXPECT_EQ(folders_of("4:memory:/box/run\n", HOST_MOUNTS),
              (std::vector<std::string>{"/sys/fs/cgroup/memory/box/run/memory.limit_in_bytes",
                                        "/sys/fs/cgroup/memory/box/memory.limit_in_bytes",
                                        "/sys/fs/cgroup/memory/memory.limit_in_bytes"}));
    EXPECT_EQ(
        folders_of("0::/user.slice/a.scope\n", V2_MOUNTS),
        (std::vector<std::string>{
            "/sys/fs/cgroup/user.slice/a.scope/memory.max", "/sys/fs/cgroup/user.slice/memory.max",
            "/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/unified/user.slice/a.scope/memory.max",
            "/sys/fs/cgroup/unified/user.slice/memory.max", "/sys/fs/cgroup/unified/memory.max"}));
    EXPECT_EQ(folders_of("0::/\n", V2_MOUNTS),
              (std::vector<std::string>{"/sys/fs/cgroup/memory.max",
                                        "/sys/fs/cgroup/unified/memory.max"}));
    // The path is everything after the second colon, colons and all.
    EXPECT_EQ(folders_of("7:memory:/pod:a/c:1\n", HOST_MOUNTS),
              (std::vector<std::string>{"/sys/fs/cgroup/memory/pod:a/c:1/memory.limit_in_bytes",
                                        "/sys/fs/cgroup/memory/pod:a/memory.limit_in_bytes",
                                        "/sys/fs/cgroup/memory/memory.limit_in_bytes"}));
    // A container's mount shows its group's folder as the mount's root.
    EXPECT_EQ(folders_of("4:memory:/docker/abc\n", CONTAINER_MOUNTS),
              (std::vector<std::string>{"/sys/fs/cgroup/memory/memory.limit_in_bytes"}));
    EXPECT_EQ(folders_of("4:memory:/docker/abc/job\n", CONTAINER_MOUNTS),
              (std::vector<std::string>{"/sys/fs/cgroup/memory/job/memory.limit_in_bytes",
                                        "/sys/fs/cgroup/memory/memory.limit_in_bytes"}));
    EXPECT_EQ(folders_of("4:memory:/other\n", CONTAINER_MOUNTS), std::vector<std::string>{});
    EXPECT_EQ(folders_of("4:memory:/docker/abcd\n", CONTAINER_MOUNTS), std::vector<std::string>{});
    // In a namespace of its own the process's group reads "/", and lies
    // where the namespace's root was found below the mount's root.
    EXPECT_EQ(folders_of("4:memory:/\n", NAMESPACE_MOUNTS,
                         {{"/sys/fs/cgroup/memory", "/process_api/34b2/test"}}),
              (std::vector<std::string>{
                  "/sys/fs/cgroup/memory/process_api/34b2/test/memory.limit_in_bytes",
                  "/sys/fs/cgroup/memory/process_api/34b2/memory.limit_in_bytes",
                  "/sys/fs/cgroup/memory/process_api/memory.limit_in_bytes",
                  "/sys/fs/cgroup/memory/memory.limit_in_bytes"}));
    EXPECT_EQ(folders_of("4:memory:/job\n", NAMESPACE_MOUNTS, {{"/sys/fs/cgroup/memory", "/a"}}),
              (std::vector<std::string>{"/sys/fs/cgroup/memory/a/job/memory.limit_in_bytes",
                                        "/sys/fs/cgroup/memory/a/memory.limit_in_bytes",
                                        "/sys/fs/cgroup/memory/memory.limit_in_bytes"}));
    EXPECT_EQ(folders_of("garbage\n3:memory\n4:memory:relative\n\n5:cpu:/x\n", HOST_MOUNTS),
              std::vector<std::string>{});
}

TEST(ListsProcess, FindsTheIdAmongTheLines) {
    EXPECT_TRUE(lists_process("12\n345\n6\n", 345));
    EXPECT_TRUE(lists_process("345\n", 345));
    EXPECT_FALSE(lists_process("3456\n1345\n34\n", 345));
    EXPECT_FALSE(lists_process("", 345));
}

TEST(ReclaimableIn, IsTheInactiveFilePages) {
    const char* const V1_STAT =
        "cache 4096\nrss 8192\ninactive_file 100\ntotal_cache 40960\n"
        "total_inactive_file 12288\ntotal_active_file 4096\n";
    const char* const V2_STAT = "anon 8192\nfile 40960\nactive_file 4096\ninactive_file 12288\n";
    EXPECT_EQ(reclaimable_in(V1_STAT, true), 12288U);
    EXPECT_EQ(reclaimable_in(V2_STAT, false), 12288U);
    EXPECT_EQ(reclaimable_in("", true), 0U);
    EXPECT_EQ(reclaimable_in("total_inactive_file x\n", true), 0U);
}

// /proc/self/cgroup as v1, v2 and hybrid hosts write it, this machine's among
// them, with the files that exist there.
const char* const V1_MEMBERSHIP =
    "9:name=systemd:/\n8:pids:/\n7:blkio:/\n4:memory:/process_api/34b2a00a\n3:cpuset:/\n"
    "2:cpuacct:/\n1:cpu:/\n0::/\n";
const std::string V1_GROUP = "/sys/fs/cgroup/memory/process_api/34b2a00a/";
const std::string V1_PARENT = "/sys/fs/cgroup/memory/process_api/";
const std::string V1_ROOT = "/sys/fs/cgroup/memory/";
const char* const V1_NONE = "9223372036854771712\n";
const char* const V2_MEMBERSHIP = "0::/system.slice/histogram.service\n";
const std::string V2_GROUP = "/sys/fs/cgroup/system.slice/histogram.service/";
const std::string V2_PARENT = "/sys/fs/cgroup/system.slice/";
const char* const HYBRID_MEMBERSHIP =
    "12:cpu,cpuacct:/user.slice\n6:memory:/user.slice/session-2.scope\n"
    "1:name=systemd:/user.slice/session-2.scope\n0::/user.slice/session-2.scope\n";
const std::string HYBRID_V1_GROUP = "/sys/fs/cgroup/memory/user.slice/session-2.scope/";
const std::string HYBRID_V2_GROUP = "/sys/fs/cgroup/unified/user.slice/session-2.scope/";
const std::string V1_LIMIT = "memory.limit_in_bytes";
const std::string V1_USAGE = "memory.usage_in_bytes";
const std::string V2_LIMIT = "memory.max";
const std::string V2_USAGE = "memory.current";
const std::string STAT = "memory.stat";

TEST(GroupRoom, IsTheLeastRoomBelowTheGroupsLimits) {
    struct Case {
        const char* name;
        const char* membership;
        std::map<std::string, std::string> files;
        std::optional<std::uint64_t> room;
    };
    const std::optional<std::uint64_t> none;
    const Case cases[] = {
        {"v1, the group limited",
         V1_MEMBERSHIP,
         {{V1_GROUP + V1_LIMIT, "67108864\n"},
          {V1_PARENT + V1_LIMIT, V1_NONE},
          {V1_ROOT + V1_LIMIT, V1_NONE}},
         64 * MiB},
        // Another process of the group holds 200 MiB of its 256 MiB.
        {"v1, the group partly used",
         V1_MEMBERSHIP,
         {{V1_GROUP + V1_LIMIT, "268435456\n"}, {V1_GROUP + V1_USAGE, "209715200\n"}},
         56 * MiB},
        // Its file pages that nobody uses again come back without a loss.
        {"v1, partly used, some of it reclaimable",
         V1_MEMBERSHIP,
         {{V1_GROUP + V1_LIMIT, "268435456\n"},
          {V1_GROUP + V1_USAGE, "209715200\n"},
          {V1_GROUP + STAT, "cache 104857600\ntotal_inactive_file 104857600\n"}},
         156 * MiB},
        {"v1, used beyond its limit",
         V1_MEMBERSHIP,
         {{V1_GROUP + V1_LIMIT, "67108864\n"}, {V1_GROUP + V1_USAGE, "67112960\n"}},
         0},
        {"v1, a parent limited more",
         V1_MEMBERSHIP,
         {{V1_GROUP + V1_LIMIT, "67108864\n"}, {V1_PARENT + V1_LIMIT, "33554432\n"}},
         32 * MiB},
        // The parent's usage counts its other children's too.
        {"v1, a parent with less room",
         V1_MEMBERSHIP,
         {{V1_GROUP + V1_LIMIT, "67108864\n"},
          {V1_GROUP + V1_USAGE, "1048576\n"},
          {V1_PARENT + V1_LIMIT, "134217728\n"},
          {V1_PARENT + V1_USAGE, "100663296\n"}},
         32 * MiB},
        {"v1, a parent limited less",
         V1_MEMBERSHIP,
         {{V1_GROUP + V1_LIMIT, V1_NONE}, {V1_PARENT + V1_LIMIT, "134217728\n"}},
         128 * MiB},
        {"v1, no limit anywhere",
         V1_MEMBERSHIP,
         {{V1_GROUP + V1_LIMIT, V1_NONE},
          {V1_GROUP + V1_USAGE, "1048576\n"},
          {V1_PARENT + V1_LIMIT, V1_NONE},
          {V1_ROOT + V1_LIMIT, V1_NONE}},
         none},
        {"v1, only the mount's root there",
         V1_MEMBERSHIP,
         {{V1_ROOT + V1_LIMIT, "268435456\n"}},
         256 * MiB},
        {"v1 controllers mounted together",
         "5:cpu,memory:/job\n",
         {{V1_ROOT + "job/" + V1_LIMIT, "1048576\n"}},
         MiB},
        {"v2, the group limited and used",
         V2_MEMBERSHIP,
         {{V2_GROUP + V2_LIMIT, "536870912\n"},
          {V2_GROUP + V2_USAGE, "268435456\n"},
          {V2_GROUP + STAT, "file 134217728\ninactive_file 67108864\n"},
          {V2_PARENT + V2_LIMIT, "max\n"}},
         320 * MiB},
        {"v2, a parent limited more",
         V2_MEMBERSHIP,
         {{V2_GROUP + V2_LIMIT, "536870912\n"}, {V2_PARENT + V2_LIMIT, "268435456\n"}},
         256 * MiB},
        {"v2, max everywhere",
         V2_MEMBERSHIP,
         {{V2_GROUP + V2_LIMIT, "max\n"}, {V2_PARENT + V2_LIMIT, "max\n"}},
         none},
        {"hybrid, v1 limited",
         HYBRID_MEMBERSHIP,
         {{HYBRID_V1_GROUP + V1_LIMIT, "1073741824\n"}},
         GiB},
        {"hybrid, both limited",
         HYBRID_MEMBERSHIP,
         {{HYBRID_V1_GROUP + V1_LIMIT, "1073741824\n"},
          {HYBRID_V2_GROUP + V2_LIMIT, "805306368\n"}},
         768 * MiB},
        {"hybrid, v1 unlimited", HYBRID_MEMBERSHIP, {{HYBRID_V1_GROUP + V1_LIMIT, V1_NONE}}, none},
        // A file of the wrong hierarchy is not looked at.
        {"v2 limit file beside a v1 group",
         V1_MEMBERSHIP,
         {{"/sys/fs/cgroup/process_api/34b2a00a/memory.max", "1048576\n"}},
         none},
        // Nor the memory hierarchy's file at another controller's path.
        {"v1 memory file at the cpu group's path",
         "5:cpu:/other\n4:memory:/job\n",
         {{V1_ROOT + "other/" + V1_LIMIT, "1048576\n"}},
         none},
        {"missing files", V1_MEMBERSHIP, {}, none},
        {"no membership", "", {{V1_ROOT + V1_LIMIT, "1048576\n"}}, none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(group_room(group_folders(c.membership, group_mounts(HOST_MOUNTS), {}), c.files),
                  c.room)
            << c.name;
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
        for (const std::uint64_t edge : {unit - 8, unit, unit + 8, unit * 1023 / 1024}) {
            availables.push_back(edge);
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
