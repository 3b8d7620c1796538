/*
 * Gathers the limits on this process's memory and reduces them to the one amount a reservation may
 * take. memory_figures asks the system, reading the groups' files into a map by name first, while
 * memory_available only does arithmetic on the figures handed to it. Neither keeps state between
 * calls.
 */
#include "memory_limit.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "kernel_figures.h"
#include "memory_groups.h"
#include "system.h"

std::uint64_t memory_available(const MemoryFigures& figures, std::uint64_t held) {
    std::uint64_t available = std::numeric_limits<std::uint64_t>::max();
    for (const std::uint64_t figure :
         {figures.address_space, figures.process_limit, figures.data_limit}) {
        if (figure != 0) {
            // The inner min stops the unsigned subtraction from wrapping: with more held than the
            // limit, 0 is left.
            available = std::min(available, figure - std::min(figure, held));
        }
    }
    for (const std::optional<std::uint64_t>& shared : {figures.physical, figures.group}) {
        // Tested for presence, not for zero: a known 0 means no room and makes the result 0.
        if (shared) {
            const std::uint64_t room = *shared - std::min(*shared, RUN_MEMORY);
            // Leaves r with r + r / 512 within the room: of 513 MiB, 512 go to the reservation and
            // 1 to its page tables.
            available = std::min(available, room - room / (PAGE_TABLE_SHARE + 1));
        }
    }
    return available;
}

namespace {

std::map<std::string, std::string> texts_of(const std::vector<std::string>& names) {
    std::map<std::string, std::string> files;
    for (const std::string& name : names) {
        std::string text;
        // A file that cannot be read gets no entry, rather than an empty text.
        if (read_text(name, text)) {
            files.emplace(name, std::move(text));
        }
    }
    return files;
}

// The room below the limits of this process's groups.
std::optional<std::uint64_t> this_group_room() {
    const std::vector<GroupFolder> groups = memory_groups();
    std::vector<std::string> names;
    for (const GroupFolder& group : groups) {
        names.insert(names.end(), {limit_file(group), usage_file(group), stat_file(group)});
    }
    return group_room(groups, texts_of(names));
}

}  // namespace

MemoryFigures memory_figures() {
    MemoryFigures figures;
    figures.address_space = static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max());
    figures.process_limit = address_space_limit();
    figures.data_limit = data_limit();
    std::string meminfo;
    figures.physical =
        read_text("/proc/meminfo", meminfo) ? available_in_meminfo(meminfo) : std::nullopt;
    if (!figures.physical) {
        const std::uint64_t free = physical_memory_free();
        // A 0 here counts as unknown; stored, it would refuse every reservation.
        if (free != 0) {
            figures.physical = free;
        }
    }
    figures.group = this_group_room();
    return figures;
}
