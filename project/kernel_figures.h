#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory_groups.h"

// The figures of memory that the kernel writes in its text files, read from
// their text so that tables of texts test them.

// The physical memory available, from the text of /proc/meminfo: its
// MemAvailable line, in kB ("MemAvailable:   23810324 kB"); none where the
// text has no such line.
std::optional<std::uint64_t> available_in_meminfo(std::string_view meminfo);

// The limit that a limit file's text states, 0 for none: "max" (v2), and the
// value v1 shows for no limit (the largest page count times the page size,
// 9223372036854771712 with 4 KiB pages). A usage file's text reads the same.
std::uint64_t group_limit_in(std::string_view text);

// The least limit of a v1 group and the groups above it, from its
// statistics' text ("hierarchical_memory_limit N"), 0 for none: the groups
// above may lie outside what the process's mount shows, as in a container.
std::uint64_t limit_above_in(std::string_view stat);

// The memory of a group that the kernel takes back before it kills: its
// clean file pages, active and inactive (v1's "total_" lines, the group's
// and its children's, or v2's), the dirty ones and those being written back
// left out.
std::uint64_t reclaimable_in(std::string_view stat, bool v1);

// The least room that the process's groups leave below their limits (limit
// less usage, the usage less what it can give back), none where no group
// has a limit; `files` holds the texts of the groups' files that could be
// read.
std::optional<std::uint64_t> group_room(const std::vector<GroupFolder>& groups,
                                        const std::map<std::string, std::string>& files);
