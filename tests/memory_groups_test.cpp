#include "memory_groups.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "system.h"

namespace {

// /proc/self/mountinfo's lines for the hierarchies, as a host (this one's,
// a hybrid), a container and a cgroup namespace made without a new mount
// show them.
const char* const HOST_MOUNTS =
    "25 30 0:22 / /sys rw,nosuid shared:7 - sysfs sysfs rw\n"
    "36 25 0:31 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime shared:15 - cgroup cgroup rw,memory\n"
    "41 36 0:37 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
const char* const NAMESPACE_MOUNTS =
    "36 25 0:31 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "40 36 0:36 /../../.. /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";
const char* const CONTAINER_MOUNTS =
    "40 36 0:36 /docker/abc /sys/fs/cgroup/memory ro,nosuid - cgroup cgroup rw,memory\n";
const char* const V2_MOUNTS = "30 24 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";

std::vector<std::string> mounts_of(const char* mountinfo) {
    std::vector<std::string> mounts;
    for (const GroupMount& mount : group_mounts(mountinfo)) {
        mounts.push_back(mount.point + " " + mount.root + (mount.v1 ? " v1" : " v2"));
    }
    return mounts;
}

TEST(GroupMounts, AreTheMemoryHierarchiesByTheirType) {
    using Mounts = std::vector<std::string>;
    EXPECT_EQ(mounts_of(HOST_MOUNTS),
              (Mounts{"/sys/fs/cgroup/memory / v1", "/sys/fs/cgroup/unified / v2"}));
    EXPECT_EQ(mounts_of(NAMESPACE_MOUNTS), Mounts{"/sys/fs/cgroup/memory /../../.. v1"});
    EXPECT_EQ(mounts_of(CONTAINER_MOUNTS), Mounts{"/sys/fs/cgroup/memory /docker/abc v1"});
    EXPECT_EQ(mounts_of(V2_MOUNTS), Mounts{"/sys/fs/cgroup / v2"});
    EXPECT_EQ(mounts_of(""), Mounts{});
    // Controllers mounted together; a hierarchy named like the controller
    // but without it; the word "memory" among the mount's own options only.
    EXPECT_EQ(mounts_of("40 36 0:36 / /cg rw - cgroup cgroup rw,cpu,memory\n"
                        "41 36 0:37 / /named rw - cgroup cgroup rw,name=memory\n"
                        "42 36 0:38 / /opts rw,memory - cgroup cgroup rw,cpu\n"
                        "43 36 0:39 / /fake rw - tmpfs memory rw,memory\n"),
              Mounts{"/cg / v1"});
    // Paths with the kernel's octal escapes; a backslash without three
    // octal digits stays.
    EXPECT_EQ(
        mounts_of("40 36 0:36 /a\\040b /mnt/my\\040groups\\134x rw - cgroup cgroup rw,memory\n"
                  "41 36 0:37 / /mnt/\\08\\1 rw - cgroup2 cgroup2 rw\n"),
        (Mounts{"/mnt/my groups\\x /a b v1", "/mnt/\\08\\1 / v2"}));
    // A fresh mount over the old one, as in a container's mount namespace:
    // the path reaches the last.
    EXPECT_EQ(mounts_of("40 36 0:36 /../.. /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
                        "90 36 0:36 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"),
              Mounts{"/sys/fs/cgroup/memory / v1"});
    struct Case {
        const char* root;
        std::size_t levels;
    };
    const Case cases[] = {{"/", 0},         {"/docker/abc", 0}, {"/..", 1},
                          {"/../../..", 3}, {"/../x", 1},       {"/..x", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(levels_above_namespace(c.root), c.levels) << c.root;
    }
}

TEST(GroupFolders, AreTheGroupsAndTheGroupsAboveThem) {
    struct Case {
        const char* membership;
        const char* mountinfo;
        std::map<std::string, std::string> namespace_roots;
        std::vector<std::string> limit_files;
    };
    const Case cases[] = {
        {"4:memory:/box/run\n",
         HOST_MOUNTS,
         {},
         {"/sys/fs/cgroup/memory/box/run/memory.limit_in_bytes",
          "/sys/fs/cgroup/memory/box/memory.limit_in_bytes",
          "/sys/fs/cgroup/memory/memory.limit_in_bytes"}},
        {"0::/user.slice/a.scope\n",
         V2_MOUNTS,
         {},
         {"/sys/fs/cgroup/user.slice/a.scope/memory.max", "/sys/fs/cgroup/user.slice/memory.max",
          "/sys/fs/cgroup/memory.max"}},
        {"0::/\n", V2_MOUNTS, {}, {"/sys/fs/cgroup/memory.max"}},
        // A hybrid host has a group in each hierarchy.
        {"6:memory:/user.slice\n0::/user.slice\n",
         HOST_MOUNTS,
         {},
         {"/sys/fs/cgroup/memory/user.slice/memory.limit_in_bytes",
          "/sys/fs/cgroup/memory/memory.limit_in_bytes",
          "/sys/fs/cgroup/unified/user.slice/memory.max", "/sys/fs/cgroup/unified/memory.max"}},
        // The path is everything after the second colon, colons and all.
        {"7:memory:/pod:a/c:1\n",
         HOST_MOUNTS,
         {},
         {"/sys/fs/cgroup/memory/pod:a/c:1/memory.limit_in_bytes",
          "/sys/fs/cgroup/memory/pod:a/memory.limit_in_bytes",
          "/sys/fs/cgroup/memory/memory.limit_in_bytes"}},
        // Only the memory hierarchy's line names its group, alone or with others.
        {"5:cpu,memory:/job\n",
         HOST_MOUNTS,
         {},
         {"/sys/fs/cgroup/memory/job/memory.limit_in_bytes",
          "/sys/fs/cgroup/memory/memory.limit_in_bytes"}},
        {"5:cpu:/other\n4:memory:/job\n",
         HOST_MOUNTS,
         {},
         {"/sys/fs/cgroup/memory/job/memory.limit_in_bytes",
          "/sys/fs/cgroup/memory/memory.limit_in_bytes"}},
        // A container's mount shows its group's folder as the mount's root.
        {"4:memory:/docker/abc\n",
         CONTAINER_MOUNTS,
         {},
         {"/sys/fs/cgroup/memory/memory.limit_in_bytes"}},
        {"4:memory:/docker/abc/job\n",
         CONTAINER_MOUNTS,
         {},
         {"/sys/fs/cgroup/memory/job/memory.limit_in_bytes",
          "/sys/fs/cgroup/memory/memory.limit_in_bytes"}},
        {"4:memory:/other\n", CONTAINER_MOUNTS, {}, {}},
        {"4:memory:/docker/abcd\n", CONTAINER_MOUNTS, {}, {}},
        // In a namespace of its own the process's group reads "/", and lies
        // where the namespace's root was found below the mount's root.
        {"4:memory:/\n",
         NAMESPACE_MOUNTS,
         {{"/sys/fs/cgroup/memory", "/process_api/34b2/test"}},
         {"/sys/fs/cgroup/memory/process_api/34b2/test/memory.limit_in_bytes",
          "/sys/fs/cgroup/memory/process_api/34b2/memory.limit_in_bytes",
          "/sys/fs/cgroup/memory/process_api/memory.limit_in_bytes",
          "/sys/fs/cgroup/memory/memory.limit_in_bytes"}},
        {"4:memory:/job\n",
         NAMESPACE_MOUNTS,
         {{"/sys/fs/cgroup/memory", "/a"}},
         {"/sys/fs/cgroup/memory/a/job/memory.limit_in_bytes",
          "/sys/fs/cgroup/memory/a/memory.limit_in_bytes",
          "/sys/fs/cgroup/memory/memory.limit_in_bytes"}},
        // No group of a hierarchy that is not mounted, and none of lines that
        // name no memory group.
        {"0::/user.slice\n", CONTAINER_MOUNTS, {}, {}},
        {"garbage\n3:memory\n4:memory:relative\n\n5:cpu:/x\n", HOST_MOUNTS, {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> files;
        for (const GroupFolder& group :
             group_folders(c.membership, group_mounts(c.mountinfo), c.namespace_roots)) {
            files.push_back(limit_file(group));
        }
        EXPECT_EQ(files, c.limit_files) << c.membership;
    }
}

TEST(ListsProcess, FindsTheIdAmongTheLines) {
    EXPECT_TRUE(lists_process("12\n345\n6\n", 345));
    EXPECT_TRUE(lists_process("345\n", 345));
    EXPECT_FALSE(lists_process("3456\n1345\n34\n", 345));
    EXPECT_FALSE(lists_process("", 345));
}

// A hierarchy of folders, mounted with its root three levels above the
// namespace's, in which the group three levels down and its child "job"
// list this process: the search finds the namespace's root within as many
// folders as it has to look into, and the mount is left out where it does
// not find it.
TEST(GroupsFound, SearchTheNamespacesRootWithinTheirBound) {
    if (!HAS_POSIX_DESCRIPTORS) {
        GTEST_SKIP() << "no control groups' folders here";
    }
    const std::filesystem::path top = std::filesystem::temp_directory_path() /
                                      ("histogram-groups-" + std::to_string(process_id()));
    std::filesystem::remove_all(top);
    const std::filesystem::path root = top / "a" / "b" / "c";
    std::filesystem::create_directories(root / "job");
    std::filesystem::create_directories(top / "other");
    std::ofstream(root / "cgroup.procs") << "1\n" << process_id() << "\n";
    std::ofstream(root / "job" / "cgroup.procs") << process_id() << "\n";
    const std::string mount = top.string();
    const std::vector<GroupMount> mounts = {{mount, "/../../..", true}};
    const auto found = [&](const char* membership, std::uint64_t id, std::size_t most) {
        std::vector<std::string> folders;
        for (const GroupFolder& group : groups_found(membership, mounts, id, most)) {
            folders.push_back(group.folder);
        }
        return folders;
    };
    using Folders = std::vector<std::string>;
    const Folders up_from_root = {root.string(), mount + "/a/b", mount + "/a", mount};
    EXPECT_EQ(found("4:memory:/\n", process_id(), 100), up_from_root);
    Folders up_from_job = up_from_root;
    up_from_job.insert(up_from_job.begin(), (root / "job").string());
    EXPECT_EQ(found("4:memory:/job\n", process_id(), 100), up_from_job);
    EXPECT_EQ(found("4:memory:/\n", process_id() + 1, 100), Folders{});
    // The top folder, the other and the three down to the group: five.
    EXPECT_EQ(found("4:memory:/\n", process_id(), 5), up_from_root);
    EXPECT_EQ(found("4:memory:/\n", process_id(), 3), Folders{});
    std::filesystem::remove_all(top);
}

}  // namespace
