/*
 * Feeds fixed texts in the format of Linux's /proc/meminfo and cgroup memory files to the
 * functions that turn them into byte counts, so the results don't depend on the machine running
 * the tests. The first four tests take one parser each: available memory, a group's limit, its
 * reclaimable pages and the limit above it. The last gives group_room a list of folders and a map
 * of file contents, where those figures combine into the room a process has left. Absence is told
 * in two ways: the limit parsers return 0 for no limit, while available_in_meminfo and group_room
 * return an empty optional, since 0 there means nothing is left.
 */
#include "kernel_figures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

// The figure is kilobytes times 1024 and is given only for a complete line: a missing number, a
// unit other than kB or a number beyond 64 bits gives an empty optional, not a partial or wrapped
// value.
TEST(AvailableInMeminfo, ReadsMemAvailableInKilobytes) {
    const std::string MACHINE =
        "MemTotal:       24678068 kB\nMemFree:        20475664 kB\n"
        "MemAvailable:   23810324 kB\nBuffers:          123456 kB\n";
    struct Case {
        std::string text;
        // Zero and empty differ here: "0 kB" must come back as a present 0.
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

// Only a whole line of digits counts as a limit, so "12ab" and "12 34" give 0 and not 12. The two
// large v1 values are 2^63 - 4096 and 2^63 - 65536, the top of the signed range rounded down to a
// page; the one still taken as a limit lies 1 MiB and 4 KiB below 2^63.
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

// Reclaimable is inactive plus active file pages, less the dirty ones and those under writeback;
// the flag picks the v1 names with "total_".
TEST(ReclaimableIn, IsTheCleanFilePages) {
    // A group that read a file twice (its pages active) and wrote another
    // not yet all on the disk.
    const char* const V1_STAT =
        "cache 4096\ninactive_file 100\nactive_file 100\ntotal_cache 67108864\n"
        "total_mapped_file 1048576\ntotal_dirty 2097152\ntotal_writeback 2097152\n"
        "total_inactive_file 4194304\ntotal_active_file 62914560\n";
    const char* const V2_STAT =
        "anon 8192\nfile 67108864\nfile_mapped 1048576\nfile_dirty 2097152\n"
        "file_writeback 2097152\ninactive_file 4194304\nactive_file 62914560\n";
    // 4 MiB inactive + 60 MiB active - 2 MiB dirty - 2 MiB in writeback = 60 MiB; the mapped 1 MiB
    // is not taken off.
    EXPECT_EQ(reclaimable_in(V1_STAT, true), 60 * MiB);
    EXPECT_EQ(reclaimable_in(V2_STAT, false), 60 * MiB);
    // Each hierarchy's own names: v1's without "total_" are the group's
    // alone, without its children.
    EXPECT_EQ(reclaimable_in(V1_STAT, false), 200U);
    EXPECT_EQ(reclaimable_in(V2_STAT, true), 0U);
    // More dirty than file bytes must give 0, as the unsigned difference 4096 - 8192 would wrap to
    // a huge amount.
    EXPECT_EQ(reclaimable_in("total_active_file 4096\ntotal_dirty 8192\n", true), 0U);
    EXPECT_EQ(reclaimable_in("", true), 0U);
    EXPECT_EQ(reclaimable_in("total_inactive_file x\n", true), 0U);
}

TEST(LimitAboveIn, IsTheHierarchicalLimitOfAV1Group) {
    // The memsw line has a limit of its own, 64 MiB, which must not be picked up.
    EXPECT_EQ(limit_above_in("cache 0\nhierarchical_memory_limit 33554432\n"
                             "hierarchical_memsw_limit 67108864\n"),
              32 * MiB);
    EXPECT_EQ(limit_above_in("hierarchical_memory_limit 9223372036854771712\n"), 0U);
    // The name has to match from the start of the line, not just at its end.
    EXPECT_EQ(limit_above_in("total_hierarchical_memory_limit 1\n"), 0U);
    EXPECT_EQ(limit_above_in(""), 0U);
}

// The groups of a v1 host, a v2 host and a container, the group's own first,
// with the files that exist there.
const std::string V1_GROUP = "/sys/fs/cgroup/memory/process_api/34b2a00a";
const std::string V1_PARENT = "/sys/fs/cgroup/memory/process_api";
const std::string V1_ROOT = "/sys/fs/cgroup/memory";
// The flag marks a v1 folder and so decides which file names and stat names apply. The strings are
// copied during initialization, which runs in order of definition, so this list must stay below
// them.
const std::vector<GroupFolder> V1_GROUPS = {{V1_GROUP, true}, {V1_PARENT, true}, {V1_ROOT, true}};
const char* const V1_NONE = "9223372036854771712\n";
const std::string V2_GROUP = "/sys/fs/cgroup/system.slice/histogram.service";
const std::string V2_PARENT = "/sys/fs/cgroup/system.slice";
const std::vector<GroupFolder> V2_GROUPS = {{V2_GROUP, false}, {V2_PARENT, false}};
// These names start with a slash because they are appended directly to a folder to form a key of
// the files map.
const std::string V1_LIMIT = "/memory.limit_in_bytes";
const std::string V1_USAGE = "/memory.usage_in_bytes";
const std::string V2_LIMIT = "/memory.max";
const std::string V2_USAGE = "/memory.current";
const std::string STAT = "/memory.stat";

// A group's room is its limit less its usage, with reclaimable pages added back, and never below
// 0; the smallest room among the limited groups wins. With 256 MiB allowed, 200 used and 100 of
// those clean file pages, 156 MiB remain. In the case of the parent with less room, the group has
// 64 - 1 = 63 MiB but its parent 128 - 96 = 32, so 32 is the answer.
TEST(GroupRoom, IsTheLeastRoomBelowTheGroupsLimits) {
    struct Case {
        const char* name;
        std::vector<GroupFolder> groups;
        // Full path to contents. A path left out stands for a file that doesn't exist: without a
        // usage file nothing counts as used, without a stat file nothing as reclaimable.
        std::map<std::string, std::string> files;
        // Empty when no group sets a limit; 0 when a limit is used up, as with usage 4096 bytes
        // beyond it.
        std::optional<std::uint64_t> room;
    };
    const std::optional<std::uint64_t> none;
    const Case cases[] = {
        {"v1, the group limited",
         V1_GROUPS,
         {{V1_GROUP + V1_LIMIT, "67108864\n"},
          {V1_PARENT + V1_LIMIT, V1_NONE},
          {V1_ROOT + V1_LIMIT, V1_NONE}},
         64 * MiB},
        // Another process of the group holds 200 MiB of its 256 MiB.
        {"v1, the group partly used",
         V1_GROUPS,
         {{V1_GROUP + V1_LIMIT, "268435456\n"}, {V1_GROUP + V1_USAGE, "209715200\n"}},
         56 * MiB},
        // Its clean file pages come back before anyone is killed.
        {"v1, partly used, some of it page cache",
         V1_GROUPS,
         {{V1_GROUP + V1_LIMIT, "268435456\n"},
          {V1_GROUP + V1_USAGE, "209715200\n"},
          {V1_GROUP + STAT, "cache 104857600\ntotal_active_file 104857600\n"}},
         156 * MiB},
        {"v1, used beyond its limit",
         V1_GROUPS,
         {{V1_GROUP + V1_LIMIT, "67108864\n"}, {V1_GROUP + V1_USAGE, "67112960\n"}},
         0},
        {"v1, a parent limited more",
         V1_GROUPS,
         {{V1_GROUP + V1_LIMIT, "67108864\n"}, {V1_PARENT + V1_LIMIT, "33554432\n"}},
         32 * MiB},
        // A container sees its own group alone, which says the least limit
        // of the groups above it; its own usage comes off that.
        {"v1, a limit above what the mount shows",
         {{V1_ROOT, true}},
         {{V1_ROOT + V1_LIMIT, V1_NONE},
          {V1_ROOT + V1_USAGE, "1048576\n"},
          {V1_ROOT + STAT, "hierarchical_memory_limit 33554432\n"}},
         31 * MiB},
        {"v1, its own limit above the one above",
         {{V1_ROOT, true}},
         {{V1_ROOT + V1_LIMIT, "67108864\n"},
          {V1_ROOT + STAT, "hierarchical_memory_limit 33554432\n"}},
         32 * MiB},
        // The parent's usage counts its other children's too.
        {"v1, a parent with less room",
         V1_GROUPS,
         {{V1_GROUP + V1_LIMIT, "67108864\n"},
          {V1_GROUP + V1_USAGE, "1048576\n"},
          {V1_PARENT + V1_LIMIT, "134217728\n"},
          {V1_PARENT + V1_USAGE, "100663296\n"}},
         32 * MiB},
        {"v1, a parent limited less",
         V1_GROUPS,
         {{V1_GROUP + V1_LIMIT, V1_NONE}, {V1_PARENT + V1_LIMIT, "134217728\n"}},
         128 * MiB},
        {"v1, no limit anywhere",
         V1_GROUPS,
         {{V1_GROUP + V1_LIMIT, V1_NONE},
          {V1_GROUP + V1_USAGE, "1048576\n"},
          {V1_GROUP + STAT, "hierarchical_memory_limit 9223372036854771712\n"},
          {V1_PARENT + V1_LIMIT, V1_NONE},
          {V1_ROOT + V1_LIMIT, V1_NONE}},
         none},
        {"v1, only the mount's root there",
         V1_GROUPS,
         {{V1_ROOT + V1_LIMIT, "268435456\n"}},
         256 * MiB},
        {"v2, the group limited and used",
         V2_GROUPS,
         {{V2_GROUP + V2_LIMIT, "536870912\n"},
          {V2_GROUP + V2_USAGE, "268435456\n"},
          {V2_GROUP + STAT, "file 134217728\ninactive_file 67108864\n"},
          {V2_PARENT + V2_LIMIT, "max\n"}},
         320 * MiB},
        {"v2, a parent limited more",
         V2_GROUPS,
         {{V2_GROUP + V2_LIMIT, "536870912\n"}, {V2_PARENT + V2_LIMIT, "268435456\n"}},
         256 * MiB},
        // v2 has no hierarchical limit, and v1's name means nothing there.
        {"v2, max everywhere",
         V2_GROUPS,
         {{V2_GROUP + V2_LIMIT, "max\n"},
          {V2_GROUP + STAT, "hierarchical_memory_limit 33554432\n"},
          {V2_PARENT + V2_LIMIT, "max\n"}},
         none},
        {"hybrid, both limited",
         {{V1_GROUP, true}, {V2_GROUP, false}},
         {{V1_GROUP + V1_LIMIT, "1073741824\n"}, {V2_GROUP + V2_LIMIT, "805306368\n"}},
         768 * MiB},
        {"missing files", V1_GROUPS, {}, none},
        {"no groups", {}, {{V1_ROOT + V1_LIMIT, "1048576\n"}}, none},
    };
    for (const Case& c : cases) {
        // The name is printed because a failed expectation doesn't end the loop, and the values
        // alone wouldn't tell which case it was.
        EXPECT_EQ(group_room(c.groups, c.files), c.room) << c.name;
    }
}

}  // namespace
