#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// How much memory the program may take: the smallest of what the address
// space, the physical memory and the process's own limits allow.
struct MemoryFigures {
    // Bytes; 0 where a figure is unknown or there is no such limit.
    std::uint64_t address_space = 0;  // the largest object the address space holds
    std::uint64_t physical = 0;       // the machine's physical memory
    std::uint64_t process_limit = 0;  // the process's address space limit (RLIMIT_AS)
    std::uint64_t group_limit = 0;    // the smallest limit of its control groups
    std::uint64_t data_limit = 0;     // the process's data limit (RLIMIT_DATA)
};

// The smallest of the known figures; the largest uint64_t when none is known.
std::uint64_t memory_available(const MemoryFigures& figures);

// The figures of this machine and this process.
MemoryFigures memory_figures();

// Control groups, from the text of /proc/self/cgroup (`membership`): a line
// "N:memory:/path" (cgroup v1, possibly "N:cpu,memory:/path") puts the
// process in a group of the v1 memory hierarchy, mounted at
// /sys/fs/cgroup/memory, whose limit is memory.limit_in_bytes; the line
// "0::/path" puts it in a group of the v2 hierarchy, mounted at
// /sys/fs/cgroup or, on a hybrid host, /sys/fs/cgroup/unified, whose limit is
// memory.max. A group's limit binds the groups below it too.
//
// The files that may hold a limit for the process: its groups' and every
// group's above them, up to each hierarchy's root.
std::vector<std::string> group_limit_files(std::string_view membership);

// The limit that a limit file's text states, 0 for none: "max" (v2), and the
// value v1 shows for no limit (the largest page count times the page size,
// 9223372036854771712 with 4 KiB pages).
std::uint64_t group_limit_in(std::string_view text);

// The smallest limit of the process's groups, 0 for none; `files` holds the
// texts of the files of group_limit_files(membership) that could be read.
std::uint64_t group_limit(std::string_view membership,
                          const std::map<std::string, std::string>& files);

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

// Maps the pages of [first, first + bytes), memory about to be written, in
// one request to the system instead of one fault per page, where the system
// offers it (Linux 5.14 and later); elsewhere, or when it fails, the pages
// are mapped by their faults as usual.
void prepare_for_writing(void* first, std::size_t bytes);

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
