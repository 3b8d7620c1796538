/*
 * Combines the processor affinity with cgroup CPU quotas into one count. usable_processors starts
 * from the affinity, has quota_folders turn the membership text into candidate folders, and lets
 * each folder's quota lower the count, never raise it. A folder whose quota is absent, unreadable
 * or not a positive number changes nothing. The other functions work only on text handed to them.
 */
#include "processors.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "kernel_text.h"
#include "system.h"

namespace {

// A whole word of digits above 0; none for anything else.
std::optional<std::uint64_t> positive_in(std::string_view word) {
    const std::optional<std::uint64_t> value = number_in(word);
    return value && *value > 0 ? value : std::nullopt;
}

std::optional<std::size_t> quota_over(std::string_view quota, std::string_view period) {
    const std::optional<std::uint64_t> time = positive_in(quota);
    const std::optional<std::uint64_t> length = positive_in(period);
    // Past this test both numbers are at least 1, so the division is defined and the result is at
    // least 1.
    if (!time || !length) {
        return std::nullopt;
    }
    // Rounds up without adding to the quota first, a sum that could wrap: 150000 over 100000 gives
    // 1 + 1 = 2, 200000 over 100000 gives 2 + 0.
    const std::uint64_t processors = *time / *length + (*time % *length != 0 ? 1 : 0);
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(processors, std::numeric_limits<std::size_t>::max()));
}

void add_folders(std::vector<QuotaFolder>& folders, std::string_view mount, std::string_view path,
                 bool v1) {
    // "/" becomes empty here, so the mount's root is added once.
    while (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    for (;;) {
        folders.push_back({std::string(mount) + std::string(path), v1});
        if (path.empty()) {
            return;
        }
        // Cuts the last component with its slash: "/a/b", "/a", then empty. The path must start
        // with a slash, as quota_folders checks; without one, rfind finds nothing and the loop
        // never ends.
        path = path.substr(0, path.rfind('/'));
    }
}

}  // namespace

std::optional<std::size_t> v1_quota_processors(std::string_view quota, std::string_view period) {
    return quota_over(next_word(quota), next_word(period));
}

std::optional<std::size_t> v2_quota_processors(std::string_view cpu_max) {
    // Taken in its own statement because each next_word call advances cpu_max, and the order in
    // which arguments are evaluated is unspecified.
    const std::string_view quota = next_word(cpu_max);
    return quota_over(quota, next_word(cpu_max));
}

std::vector<QuotaFolder> quota_folders(std::string_view membership) {
    std::vector<QuotaFolder> folders;
    while (!membership.empty()) {
        const std::string_view line = next_line(membership);
        const std::size_t first = line.find(':');
        const std::size_t second =
            first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos || second + 1 >= line.size() ||
            line[second + 1] != '/') {
            continue;
        }
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        // "0::/a" names no controllers and is v2; "4:cpu,cpuacct:/a" lists cpu and is v1.
        if (controllers.empty()) {
            add_folders(folders, "/sys/fs/cgroup", path, false);
        } else if (has_item(controllers, "cpu")) {
            add_folders(folders, "/sys/fs/cgroup/cpu", path, true);
        }
    }
    return folders;
}

std::size_t usable_processors() {
    std::size_t processors = std::max<std::size_t>(affinity_processors(), 1);
    std::string membership;
    if (!read_text("/proc/self/cgroup", membership)) {
        return processors;
    }
    for (const QuotaFolder& group : quota_folders(membership)) {
        // A hierarchy without the cpu controller has none of its files:
        // nothing is opened that is not there.
        if (!file_exists(group.folder + (group.v1 ? "/cpu.cfs_quota_us" : "/cpu.max"))) {
            continue;
        }
        std::optional<std::size_t> allowed;
        std::string quota;
        std::string period;
        if (group.v1) {
            if (read_text(group.folder + "/cpu.cfs_quota_us", quota) &&
                read_text(group.folder + "/cpu.cfs_period_us", period)) {
                allowed = v1_quota_processors(quota, period);
            }
        } else if (read_text(group.folder + "/cpu.max", quota)) {
            allowed = v2_quota_processors(quota);
        }
        // No quota falls back to the current count.
        processors = std::min(processors, allowed.value_or(processors));
    }
    return processors;
}
