#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How much memory the program may take: the smallest of what the address
// space, the process's own limits, the physical memory and its control
// groups allow.
struct MemoryFigures {
    // Limits in bytes; 0 where there is none or it is unknown. Going beyond
    // them fails an allocation, which the program refuses cleanly.
    std::uint64_t address_space = 0;  // the largest object the address space holds
    std::uint64_t process_limit = 0;  // the process's address space limit (RLIMIT_AS)
    std::uint64_t data_limit = 0;     // the process's data limit (RLIMIT_DATA)
    // What others leave, in bytes; none where unknown. Going beyond them
    // gets the process killed, so the run's own needs come off them.
    std::optional<std::uint64_t> physical;  // the physical memory available now
    std::optional<std::uint64_t> group;     // the least room below its groups' limits
};

// What the run takes beyond its values and bins: the input buffer's 1 MiB as
// a file fills it, the output buffer's 64 KiB and the C++ runtime's own,
// measured as the peak usage of a memory control group over runs with 10
// bins (docs/design.md).
inline constexpr std::uint64_t RUN_MEMORY = std::uint64_t{1280} << 10;

// The kernel's page tables for the memory reserved, charged to the memory
// control group with it: 8 bytes for each 4 KiB page, 2 MiB for each GiB.
inline constexpr std::uint64_t PAGE_TABLE_SHARE = 512;

// The most that a reservation may take: the smallest of the known limits
// less the `held` bytes that the run has already reserved, and of the
// memory others share less RUN_MEMORY and the reservation's own page tables
// (what the run holds is no longer in those); the largest uint64_t when
// none is known.
std::uint64_t memory_available(const MemoryFigures& figures, std::uint64_t held = 0);

// The figures of this machine and this process.
MemoryFigures memory_figures();

// The physical memory available, from the text of /proc/meminfo: its
// MemAvailable line, in kB ("MemAvailable:   23810324 kB"); none where the
// text has no such line.
std::optional<std::uint64_t> available_in_meminfo(std::string_view meminfo);

// Control groups, from the text of /proc/self/cgroup (`membership`): a line
// "N:memory:/path" (cgroup v1, possibly "N:cpu,memory:/path") puts the
// process in a group of the v1 memory hierarchy, mounted at
// /sys/fs/cgroup/memory; the line "0::/path" puts it in a group of the v2
// hierarchy, mounted at /sys/fs/cgroup or, on a hybrid host, at
// /sys/fs/cgroup/unified. A group's limit binds the groups below it too.
struct GroupFolder {
    std::string folder;  // the group's folder
    bool v1 = false;     // in the v1 hierarchy, whose files have other names
};

// Where each hierarchy is mounted, and the mount's root (the fourth field of
// its line in /proc/self/mountinfo) as the process's cgroup namespace sees
// it: "/" where the mount shows the whole hierarchy, "/docker/abc" where it
// shows a group's folder alone, "/../../.." where the process's namespace
// root lies three levels below the mount's root (a cgroup namespace made
// without mounting the hierarchy again, as `unshare -C` does).
struct GroupMount {
    std::string point;
    std::string root = "/";
    bool v1 = false;
};

// The mounts of the hierarchies that may hold the process's memory groups,
// with their roots from `mountinfo` (the text of /proc/self/mountinfo); a
// mount point that it does not list keeps the root "/".
std::vector<GroupMount> group_mounts(std::string_view mountinfo);

// How many levels the process's namespace root lies below a mount's root
// ("/../.." is 2), 0 where the mount's root is within the namespace.
std::size_t levels_above_namespace(std::string_view mount_root);

// The folders of the process's groups and of every group above them, up to
// each mount's root, the group's own first. `namespace_roots` holds, for a
// mount whose root lies above the namespace's (levels_above_namespace), the
// path of the namespace's root below the mount's root ("/box/run").
std::vector<GroupFolder> group_folders(std::string_view membership,
                                       const std::vector<GroupMount>& mounts,
                                       const std::map<std::string, std::string>& namespace_roots);

// The names of a group's files: its limit (v2 memory.max, v1
// memory.limit_in_bytes), its usage (memory.current, memory.usage_in_bytes)
// and its statistics (memory.stat).
std::string limit_file(const GroupFolder& group);
std::string usage_file(const GroupFolder& group);
std::string stat_file(const GroupFolder& group);

// The limit that a limit file's text states, 0 for none: "max" (v2), and the
// value v1 shows for no limit (the largest page count times the page size,
// 9223372036854771712 with 4 KiB pages). A usage file's text reads the same.
std::uint64_t group_limit_in(std::string_view text);

// The memory of a group that it can give back without anyone's loss: the
// inactive file pages of its statistics' text (v2 "inactive_file N", v1
// "total_inactive_file N", the group's and its children's), as the kernel's
// own working-set figure leaves them out.
std::uint64_t reclaimable_in(std::string_view stat, bool v1);

// The least room that the process's groups leave below their limits (limit
// less usage, the usage less what it can give back), none where no group
// has a limit; `files` holds the texts of the groups' files that could be
// read.
std::optional<std::uint64_t> group_room(const std::vector<GroupFolder>& groups,
                                        const std::map<std::string, std::string>& files);

// Whether a group's cgroup.procs text lists the process `id`.
bool lists_process(std::string_view procs, std::uint64_t id);

// Memory taken by take_memory, freed when the owner goes.
struct FreeMemory {
    void operator()(char* memory) const;
};
using Memory = std::unique_ptr<char[], FreeMemory>;

// The largest room of `most` bytes, halving down to `least`, that can be
// had, and its size in `size`; null (and 0) when not even `least` can. Never
// throws: where memory is that short the C++ runtime may have none left for
// an exception either, and ends the program instead (libstdc++'s nothrow new
// throws and catches inside).
Memory take_memory(std::size_t most, std::size_t least, std::size_t& size);

// An amount of memory as a person reads it: "512 bytes", "1.5 KiB", "2.1 GiB"
// (binary units, `decimals` decimals, 1 unless given). An amount that rounds
// to 1024 of a unit is written in the next one: "1.0 MiB", never "1024.0 KiB".
std::string memory_text(double bytes, int decimals = 1);

// What the program needs against what there is, for a refusal: "they need
// 1.5 GiB of memory, and 1.0 GiB is available" ("more than" when `at_least`
// says the need is larger still). The two amounts never read alike: they get
// as many decimals as make them differ (up to 3), or are written in bytes.
// `needed` is in floating point: a count typed with a minus sign wraps around
// to nearly 2^64, whose bytes no integer holds.
std::string memory_needs(double needed, std::uint64_t available, bool at_least = false);
