#include "memory_groups.h"

#include <algorithm>
#include <optional>

#include "kernel_text.h"
#include "system.h"

namespace {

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

// A path of mountinfo with its octal escapes ("\040") made the characters
// they stand for.
std::string unescaped(std::string_view field) {
    const auto octal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
    std::string path;
    for (std::size_t k = 0; k < field.size(); ++k) {
        if (field[k] == '\\' && k + 3 < field.size() && octal(k + 1) && octal(k + 2) &&
            octal(k + 3)) {
            path += static_cast<char>((field[k + 1] - '0') * 64 + (field[k + 2] - '0') * 8 +
                                      (field[k + 3] - '0'));
            k += 3;
        } else {
            path += field[k];
        }
    }
    return path;
}

// A line of mountinfo, "id parent major:minor root point options
// [optional fields...] - type source super-options", as a mount of a
// memory hierarchy; none for a mount of anything else.
std::optional<GroupMount> group_mount_of(std::string_view line) {
    std::string_view fields[5];
    for (std::string_view& field : fields) {
        field = next_word(line);
    }
    // The optional fields ("shared:15") end at a lone "-".
    while (!line.empty() && next_word(line) != "-") {
    }
    const std::string_view type = next_word(line);
    next_word(line);  // the source
    const std::string_view options = next_word(line);
    const bool v1 = type == "cgroup" && has_item(options, "memory");
    if ((!v1 && type != "cgroup2") || fields[3].empty() || fields[4].empty()) {
        return std::nullopt;
    }
    return GroupMount{unescaped(fields[4]), unescaped(fields[3]), v1};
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

// The folder, `levels` below `folder`, whose group at `path` lists this
// process, looking into at most `budget` more folders.
std::string find_namespace_root(const std::string& folder, std::size_t levels,
                                std::string_view path, std::uint64_t id, std::size_t& budget) {
    if (budget == 0) {
        return "";
    }
    --budget;
    if (levels == 0) {
        std::string procs;
        const std::string group = folder + (path == "/" ? "" : std::string(path));
        return read_text(group + "/cgroup.procs", procs) && lists_process(procs, id) ? folder : "";
    }
    for (const std::string& name : subfolders(folder)) {
        std::string found = find_namespace_root(folder + "/" + name, levels - 1, path, id, budget);
        if (!found.empty() || budget == 0) {
            return found;
        }
    }
    return "";
}

}  // namespace

std::vector<GroupMount> group_mounts(std::string_view mountinfo) {
    std::vector<GroupMount> mounts;
    while (!mountinfo.empty()) {
        std::optional<GroupMount> mount = group_mount_of(next_line(mountinfo));
        if (!mount) {
            continue;
        }
        const auto same_point = [&](const GroupMount& other) {
            return other.point == mount->point;
        };
        mounts.erase(std::remove_if(mounts.begin(), mounts.end(), same_point), mounts.end());
        mounts.push_back(std::move(*mount));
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

std::string_view membership_path(std::string_view membership, bool v1) {
    while (!membership.empty()) {
        const Membership group = membership_of(next_line(membership));
        if (group.memory && group.v2 != v1) {
            return group.path;
        }
    }
    return "";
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

bool lists_process(std::string_view procs, std::uint64_t id) {
    while (!procs.empty()) {
        if (number_in(next_word(procs)) == id) {
            return true;
        }
    }
    return false;
}

std::vector<GroupFolder> groups_found(std::string_view membership,
                                      const std::vector<GroupMount>& mounts, std::uint64_t id,
                                      std::size_t most_folders) {
    std::vector<GroupMount> shown;
    std::map<std::string, std::string> namespace_roots;
    for (const GroupMount& mount : mounts) {
        const std::size_t levels = levels_above_namespace(mount.root);
        const std::string_view path = membership_path(membership, mount.v1);
        if (levels > 0 && !path.empty()) {
            std::size_t budget = most_folders;
            const std::string root = find_namespace_root(mount.point, levels, path, id, budget);
            // Where no group of the process is found, the mount shows only
            // others' groups.
            if (root.empty()) {
                continue;
            }
            namespace_roots.emplace(mount.point, root.substr(mount.point.size()));
        }
        shown.push_back(mount);
    }
    return group_folders(membership, shown, namespace_roots);
}

namespace {

// The folders the search for a namespace's root looks into at most: a
// host's hierarchy has a few hundred groups, and a search that long costs
// milliseconds; beyond it the group is not found and its limits are not
// known, as on a machine without the files.
constexpr std::size_t MOST_FOLDERS_SEARCHED = 4096;

// Whether a v2 mount's groups have the memory controller, which a hybrid
// host leaves to its v1 hierarchy: one file, instead of three missing ones
// for each group.
bool has_memory_controller(const GroupMount& mount) {
    std::string controllers;
    if (!read_text(mount.point + "/cgroup.controllers", controllers)) {
        return false;
    }
    std::string_view words = controllers;
    while (!words.empty()) {
        if (next_word(words) == "memory") {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<GroupFolder> memory_groups() {
    std::string membership;
    if (!read_text("/proc/self/cgroup", membership)) {
        return {};
    }
    std::string mountinfo;
    read_text("/proc/self/mountinfo", mountinfo);
    std::vector<GroupMount> mounts = group_mounts(mountinfo);
    const auto unread = [](const GroupMount& mount) {
        return !mount.v1 && !has_memory_controller(mount);
    };
    mounts.erase(std::remove_if(mounts.begin(), mounts.end(), unread), mounts.end());
    return groups_found(membership, mounts, process_id(), MOST_FOLDERS_SEARCHED);
}
