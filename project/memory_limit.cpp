#include "memory_limit.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <string>

#include "number_grammar.h"
#include "system.h"

std::uint64_t memory_available(const MemoryFigures& figures, std::uint64_t held) {
    std::uint64_t available = std::numeric_limits<std::uint64_t>::max();
    for (const std::uint64_t figure :
         {figures.address_space, figures.process_limit, figures.data_limit}) {
        if (figure != 0) {
            available = std::min(available, figure - std::min(figure, held));
        }
    }
    for (const std::optional<std::uint64_t>& shared : {figures.physical, figures.group}) {
        if (shared) {
            const std::uint64_t room = *shared - std::min(*shared, RUN_MEMORY);
            available = std::min(available, room - room / (PAGE_TABLE_SHARE + 1));
        }
    }
    return available;
}

namespace {

constexpr std::string_view V1_MOUNT = "/sys/fs/cgroup/memory";
// A pure v2 host mounts the hierarchy at /sys/fs/cgroup, a hybrid one at
// /sys/fs/cgroup/unified (where it usually has no memory controller).
constexpr std::string_view V2_MOUNTS[] = {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"};

// v1 shows no limit as the largest page count the kernel keeps times the page
// size: 2^63 rounded down to a page, 9223372036854771712 with 4 KiB pages.
// Anything from 2^63 less 1 MiB (the largest page size) up is no limit.
constexpr std::uint64_t V1_NO_LIMIT = (std::uint64_t{1} << 63) - (std::uint64_t{1} << 20);

// The next line of `text`, taken off its front.
std::string_view next_line(std::string_view& text) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    return line;
}

// The next word of `line`, taken off its front with the white space before it.
std::string_view next_word(std::string_view& line) {
    while (!line.empty() && is_space(line.front())) {
        line.remove_prefix(1);
    }
    std::size_t end = 0;
    while (end < line.size() && !is_space(line[end])) {
        ++end;
    }
    const std::string_view word = line.substr(0, end);
    line.remove_prefix(end);
    return word;
}

// A whole word of digits as a number; none for anything else or beyond 64 bits.
std::optional<std::uint64_t> number_in(std::string_view word) {
    if (word.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : word) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (c < '0' || c > '9' ||
            value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

bool has_item(std::string_view list, std::string_view wanted) {
    while (!list.empty()) {
        const std::size_t comma = std::min(list.find(','), list.size());
        if (list.substr(0, comma) == wanted) {
            return true;
        }
        list.remove_prefix(std::min(comma + 1, list.size()));
    }
    return false;
}

// A line of /proc/self/cgroup, "hierarchy-ID:controllers:path" (the path
// may hold colons): whether it names a memory group, v2 or v1, and its path.
struct Membership {
    bool memory = false;
    bool v2 = false;
    std::string_view path;
};

Membership membership_of(std::string_view line) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) {
        return {};
    }
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    // Only the v2 hierarchy ("0::") names no controllers: a v1 hierarchy
    // names its controllers or itself ("name=systemd").
    const bool v2 = controllers.empty();
    const bool memory = (v2 || has_item(controllers, "memory")) && !path.empty() && path[0] == '/';
    return {memory, v2, path};
}

// The folder of the group at `path` (as the namespace sees it) in `mount`,
// and of every group above it up to the mount's root, the group's own first;
// nothing where the group lies outside what the mount shows.
void add_folders(std::vector<GroupFolder>& folders, const GroupMount& mount, std::string_view path,
                 std::string_view namespace_root) {
    std::string full = std::string(namespace_root) + std::string(path);
    std::string_view root = mount.root;
    if (levels_above_namespace(root) > 0) {
        root = "/";
    }
    while (!root.empty() && root.back() == '/') {
        root.remove_suffix(1);
    }
    std::string_view within = full;
    while (!within.empty() && within.back() == '/') {
        within.remove_suffix(1);
    }
    if (within.substr(0, root.size()) != root ||
        (within.size() > root.size() && within[root.size()] != '/')) {
        return;
    }
    within.remove_prefix(root.size());
    for (;;) {
        folders.push_back({mount.point + std::string(within), mount.v1});
        if (within.empty()) {
            return;
        }
        within = within.substr(0, within.rfind('/'));
    }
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

std::vector<GroupMount> group_mounts(std::string_view mountinfo) {
    std::vector<GroupMount> mounts{{std::string(V1_MOUNT), "/", true}};
    for (const std::string_view point : V2_MOUNTS) {
        mounts.push_back({std::string(point), "/", false});
    }
    while (!mountinfo.empty()) {
        // id parent major:minor root mount-point ...
        std::string_view line = next_line(mountinfo);
        std::string_view root;
        for (int field = 0; field < 4; ++field) {
            root = next_word(line);
        }
        const std::string_view point = next_word(line);
        for (GroupMount& mount : mounts) {
            if (mount.point == point && !root.empty()) {
                mount.root = root;
            }
        }
    }
    return mounts;
}

std::size_t levels_above_namespace(std::string_view mount_root) {
    std::size_t levels = 0;
    while (mount_root.substr(0, 3) == "/.." && (mount_root.size() == 3 || mount_root[3] == '/')) {
        ++levels;
        mount_root.remove_prefix(3);
    }
    return levels;
}

std::vector<GroupFolder> group_folders(std::string_view membership,
                                       const std::vector<GroupMount>& mounts,
                                       const std::map<std::string, std::string>& namespace_roots) {
    std::vector<GroupFolder> folders;
    while (!membership.empty()) {
        const Membership group = membership_of(next_line(membership));
        if (!group.memory) {
            continue;
        }
        for (const GroupMount& mount : mounts) {
            if (mount.v1 != group.v2) {
                const auto root = namespace_roots.find(mount.point);
                add_folders(folders, mount, group.path,
                            root == namespace_roots.end() ? "" : root->second);
            }
        }
    }
    return folders;
}

std::string limit_file(const GroupFolder& group) {
    return group.folder + (group.v1 ? "/memory.limit_in_bytes" : "/memory.max");
}

std::string usage_file(const GroupFolder& group) {
    return group.folder + (group.v1 ? "/memory.usage_in_bytes" : "/memory.current");
}

std::string stat_file(const GroupFolder& group) { return group.folder + "/memory.stat"; }

std::uint64_t group_limit_in(std::string_view text) {
    // "max", and anything else that is no byte count, is no limit.
    const std::optional<std::uint64_t> limit = number_in(next_word(text));
    if (!limit || !next_word(text).empty()) {
        return 0;
    }
    return *limit >= V1_NO_LIMIT ? 0 : *limit;
}

std::uint64_t reclaimable_in(std::string_view stat, bool v1) {
    const std::string_view name = v1 ? "total_inactive_file" : "inactive_file";
    while (!stat.empty()) {
        std::string_view line = next_line(stat);
        if (next_word(line) == name) {
            return number_in(next_word(line)).value_or(0);
        }
    }
    return 0;
}

std::optional<std::uint64_t> group_room(const std::vector<GroupFolder>& groups,
                                        const std::map<std::string, std::string>& files) {
    const auto text = [&](const std::string& name) -> std::string_view {
        const auto file = files.find(name);
        return file == files.end() ? std::string_view() : std::string_view(file->second);
    };
    std::optional<std::uint64_t> least;
    for (const GroupFolder& group : groups) {
        const std::uint64_t limit = group_limit_in(text(limit_file(group)));
        if (limit == 0) {
            continue;
        }
        const std::uint64_t usage = group_limit_in(text(usage_file(group)));
        const std::uint64_t held =
            usage - std::min(usage, reclaimable_in(text(stat_file(group)), group.v1));
        const std::uint64_t room = limit - std::min(limit, held);
        least = std::min(least.value_or(room), room);
    }
    return least;
}

bool lists_process(std::string_view procs, std::uint64_t id) {
    while (!procs.empty()) {
        if (number_in(next_word(procs)) == id) {
            return true;
        }
    }
    return false;
}

namespace {

std::map<std::string, std::string> texts_of(const std::vector<std::string>& names) {
    std::map<std::string, std::string> files;
    for (const std::string& name : names) {
        std::string text;
        if (read_text(name, text)) {
            files.emplace(name, std::move(text));
        }
    }
    return files;
}

// The folder, `levels` below `folder`, whose group at `path` lists this
// process: the namespace's root as the mount shows it. Empty where none does.
std::string find_namespace_root(const std::string& folder, std::size_t levels,
                                std::string_view path, std::uint64_t id) {
    if (levels == 0) {
        std::string procs;
        const std::string group = folder + (path == "/" ? "" : std::string(path));
        return read_text(group + "/cgroup.procs", procs) && lists_process(procs, id) ? folder : "";
    }
    for (const std::string& name : subfolders(folder)) {
        std::string found = find_namespace_root(folder + "/" + name, levels - 1, path, id);
        if (!found.empty()) {
            return found;
        }
    }
    return "";
}

// The path of the process's group in a hierarchy as its namespace sees it.
std::string_view membership_path(std::string_view membership, bool v1) {
    while (!membership.empty()) {
        const Membership group = membership_of(next_line(membership));
        if (group.memory && group.v2 != v1) {
            return group.path;
        }
    }
    return "";
}

std::optional<std::uint64_t> this_group_room() {
    std::string membership;
    if (!read_text("/proc/self/cgroup", membership)) {
        return std::nullopt;
    }
    std::string mountinfo;
    read_text("/proc/self/mountinfo", mountinfo);
    const std::vector<GroupMount> mounts = group_mounts(mountinfo);
    std::map<std::string, std::string> namespace_roots;
    for (const GroupMount& mount : mounts) {
        const std::size_t levels = levels_above_namespace(mount.root);
        const std::string_view path = membership_path(membership, mount.v1);
        if (levels > 0 && !path.empty()) {
            const std::string root = find_namespace_root(mount.point, levels, path, process_id());
            namespace_roots.emplace(mount.point,
                                    root.substr(std::min(root.size(), mount.point.size())));
        }
    }
    const std::vector<GroupFolder> groups = group_folders(membership, mounts, namespace_roots);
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
        if (free != 0) {
            figures.physical = free;
        }
    }
    figures.group = this_group_room();
    return figures;
}

void FreeMemory::operator()(char* memory) const { std::free(memory); }

Memory take_memory(std::size_t most, std::size_t least, std::size_t& size) {
    for (size = most; size >= least && size > 0; size /= 2) {
        if (void* const memory = std::malloc(size)) {
            return Memory(static_cast<char*>(memory));
        }
    }
    size = 0;
    return nullptr;
}

namespace {

// A positive amount to the nearest whole number, halves up, as std::round
// has it, without the maths library: its one call here would make libm a
// library the program loads at its start. Capped far below 2^64.
std::uint64_t rounded_half_up(double amount) {
    constexpr double CAP = 9e18;
    if (!(amount < CAP)) {
        return static_cast<std::uint64_t>(CAP);
    }
    auto whole = static_cast<std::uint64_t>(amount);
    // Exact: below 2^53 the fraction is, and above it there is none.
    if (amount - static_cast<double>(whole) >= 0.5) {
        ++whole;
    }
    return whole;
}

}  // namespace

std::string memory_text(double bytes, int decimals) {
    if (bytes < 1024) {
        return std::to_string(static_cast<std::uint64_t>(bytes)) + " bytes";
    }
    static const char* const UNITS[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    decimals = std::clamp(decimals, 0, 6);
    std::uint64_t scale = 1;
    for (int k = 0; k < decimals; ++k) {
        scale *= 10;
    }
    std::size_t unit = 0;
    double amount = bytes / 1024;
    // The amount as written, in units of its last decimal; an amount that
    // rounds up to 1024 goes on to the next unit. Amounts of memory are at
    // most a few hundred EiB (2^64 bins of 16 bytes): far within int64.
    std::uint64_t scaled = 0;
    for (;;) {
        scaled = rounded_half_up(amount * static_cast<double>(scale));
        if (scaled < 1024 * scale || unit + 1 == std::size(UNITS)) {
            break;
        }
        amount /= 1024;
        ++unit;
    }
    // Written without the locale's decimal separator.
    std::string text = std::to_string(scaled / scale);
    if (decimals > 0) {
        // Leading zeros of the fraction come from the 1 of `scale` before it.
        const std::string fraction = std::to_string(scale + scaled % scale);
        text += '.';
        text.append(fraction, 1);
    }
    return text + " " + UNITS[unit];
}

namespace {

// Every byte of an amount, for two amounts that no number of decimals tells
// apart.
std::string bytes_text(double bytes) {
    constexpr double BEYOND_UINT64 = 18446744073709551616.0;
    if (bytes >= BEYOND_UINT64) {
        return "more than " + std::to_string(std::numeric_limits<std::uint64_t>::max()) + " bytes";
    }
    return std::to_string(static_cast<std::uint64_t>(bytes)) + " bytes";
}

}  // namespace

std::string memory_needs(double needed, std::uint64_t available, bool at_least) {
    const auto there = static_cast<double>(available);
    std::string need_text = memory_text(needed);
    std::string there_text = memory_text(there);
    for (int decimals = 2; need_text == there_text && decimals <= 3; ++decimals) {
        need_text = memory_text(needed, decimals);
        there_text = memory_text(there, decimals);
    }
    if (need_text == there_text) {
        need_text = bytes_text(needed);
        there_text = std::to_string(available) + " bytes";
    }
    return (at_least ? "they need more than " : "they need ") + need_text + " of memory, and " +
           there_text + " is available";
}
