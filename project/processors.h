#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How many processors the process may keep busy: those its CPU affinity lets
// it run on, fewer where a control group's CPU quota allows less time than
// that (cgroup v1 cpu.cfs_quota_us over cpu.cfs_period_us, v2 cpu.max), the
// quota rounded up; at least 1.
std::size_t usable_processors();

// The processors a v1 quota allows, from the texts of cpu.cfs_quota_us and
// cpu.cfs_period_us ("-1" is no quota), rounded up; none for no quota.
std::optional<std::size_t> v1_quota_processors(std::string_view quota, std::string_view period);

// The processors a v2 cpu.max allows ("max 100000" is no quota, "150000
// 100000" one and a half, rounded up to 2); none for no quota.
std::optional<std::size_t> v2_quota_processors(std::string_view cpu_max);

// The folders whose quota binds the process, from the text of
// /proc/self/cgroup: its group's folder in the v1 cpu hierarchy (mounted at
// /sys/fs/cgroup/cpu) or the v2 one (/sys/fs/cgroup), and every folder
// above it, its own first. A group the namespace shows as "/" is the mount's
// root, whose files are the group's own.
struct QuotaFolder {
    std::string folder;
    bool v1 = false;
};
std::vector<QuotaFolder> quota_folders(std::string_view membership);
