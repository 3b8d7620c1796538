#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The memory control groups that hold the process, found from the text of
// /proc/self/cgroup (`membership`) and /proc/self/mountinfo. A line
// "N:memory:/path" (cgroup v1, possibly "N:cpu,memory:/path") puts the
// process in a group of the v1 memory hierarchy; the line "0::/path" in a
// group of the v2 hierarchy. A group's limit binds the groups below it too.
struct GroupFolder {
    std::string folder;  // the group's folder
    bool v1 = false;     // in the v1 hierarchy, whose files have other names
};

// Where a hierarchy is mounted, and the mount's root (the fourth field of
// its line in mountinfo) as the process's cgroup namespace sees it: "/"
// where the mount shows the whole hierarchy or was made in the namespace,
// "/docker/abc" where it shows a group's folder alone, "/../../.." where the
// process's namespace root lies three levels below the mount's root (a
// cgroup namespace made without mounting the hierarchy again, as `unshare
// -C` does).
struct GroupMount {
    std::string point;
    std::string root = "/";
    bool v1 = false;
};

// The mounts of the hierarchies that may hold memory groups, from
// `mountinfo`, by their filesystem's type: "cgroup" with the memory
// controller among its options (v1) and "cgroup2" (v2). The kernel writes a
// space, a tab, a line break and a backslash in a path as "\040", "\011",
// "\012" and "\134". A mount point mounted over keeps only its last mount,
// the one a path reaches.
std::vector<GroupMount> group_mounts(std::string_view mountinfo);

// How many levels the process's namespace root lies below a mount's root
// ("/../.." is 2), 0 where the mount's root is within the namespace.
std::size_t levels_above_namespace(std::string_view mount_root);

// The path of the process's group, as its namespace sees it, in the v1
// hierarchy or the v2 one; empty where `membership` names none.
std::string_view membership_path(std::string_view membership, bool v1);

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

// Whether a group's cgroup.procs text lists the process `id`.
bool lists_process(std::string_view procs, std::uint64_t id);

// The folders of the groups of process `id` in `mounts`, as group_folders
// gives them, the namespace's root searched for where a mount's root lies
// above it, among at most `most_folders` folders of the mount; a mount in
// which it is not found is left out.
std::vector<GroupFolder> groups_found(std::string_view membership,
                                      const std::vector<GroupMount>& mounts, std::uint64_t id,
                                      std::size_t most_folders);

// The folders of this process's memory groups on this machine, as
// group_folders gives them.
std::vector<GroupFolder> memory_groups();
