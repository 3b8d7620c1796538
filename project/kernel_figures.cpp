#include "kernel_figures.h"

#include <algorithm>
#include <limits>

#include "kernel_text.h"

namespace {

// v1 shows no limit as the largest page count the kernel keeps times the page
// size: 2^63 rounded down to a page, 9223372036854771712 with 4 KiB pages.
// Anything from 2^63 less 1 MiB (the largest page size) up is no limit.
constexpr std::uint64_t V1_NO_LIMIT = (std::uint64_t{1} << 63) - (std::uint64_t{1} << 20);

// The number on the line of the statistics' text that `name` begins, 0
// where there is none.
std::uint64_t stat_value(std::string_view stat, std::string_view name) {
    while (!stat.empty()) {
        std::string_view line = next_line(stat);
        if (next_word(line) == name) {
            return number_in(next_word(line)).value_or(0);
        }
    }
    return 0;
}

}  // namespace

std::optional<std::uint64_t> available_in_meminfo(std::string_view meminfo) {
    while (!meminfo.empty()) {
        std::string_view line = next_line(meminfo);
        if (next_word(line) != "MemAvailable:") {
            continue;
        }
        const std::optional<std::uint64_t> kilobytes = number_in(next_word(line));
        if (!kilobytes || next_word(line) != "kB" ||
            *kilobytes > std::numeric_limits<std::uint64_t>::max() / 1024) {
            return std::nullopt;
        }
        return *kilobytes * 1024;
    }
    return std::nullopt;
}

std::uint64_t group_limit_in(std::string_view text) {
    // "max", and anything else that is no byte count, is no limit.
    const std::optional<std::uint64_t> limit = number_in(next_word(text));
    if (!limit || !next_word(text).empty()) {
        return 0;
    }
    return *limit >= V1_NO_LIMIT ? 0 : *limit;
}

std::uint64_t limit_above_in(std::string_view stat) {
    const std::uint64_t limit = stat_value(stat, "hierarchical_memory_limit");
    return limit >= V1_NO_LIMIT ? 0 : limit;
}

std::uint64_t reclaimable_in(std::string_view stat, bool v1) {
    const auto value = [&](std::string_view v1_name, std::string_view v2_name) {
        return stat_value(stat, v1 ? v1_name : v2_name);
    };
    const std::uint64_t file =
        value("total_active_file", "active_file") + value("total_inactive_file", "inactive_file");
    const std::uint64_t kept =
        value("total_dirty", "file_dirty") + value("total_writeback", "file_writeback");
    return file - std::min(file, kept);
}

std::optional<std::uint64_t> group_room(const std::vector<GroupFolder>& groups,
                                        const std::map<std::string, std::string>& files) {
    const auto text = [&](const std::string& name) -> std::string_view {
        const auto file = files.find(name);
        return file == files.end() ? std::string_view() : std::string_view(file->second);
    };
    std::optional<std::uint64_t> least;
    for (const GroupFolder& group : groups) {
        const std::string_view stat = text(stat_file(group));
        std::uint64_t limit = group_limit_in(text(limit_file(group)));
        if (const std::uint64_t above = group.v1 ? limit_above_in(stat) : 0; above != 0) {
            limit = limit == 0 ? above : std::min(limit, above);
        }
        if (limit == 0) {
            continue;
        }
        const std::uint64_t usage = group_limit_in(text(usage_file(group)));
        const std::uint64_t held = usage - std::min(usage, reclaimable_in(stat, group.v1));
        const std::uint64_t room = limit - std::min(limit, held);
        least = std::min(least.value_or(room), room);
    }
    return least;
}
