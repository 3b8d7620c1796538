#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// How much memory the program may take: the smallest of what the address
// space, the process's own limits, the physical memory and its control
// groups allow.
struct MemoryFigures {
    // Limits in bytes; 0 where there is none or it is unknown. Going beyond
    // them fails an allocation, which the program refuses cleanly.
    std::uint64_t address_space = 0;  // the largest object the address space holds
    std::uint64_t process_limit = 0;  // the process's address space limit (RLIMIT_AS)
    std::uint64_t data_limit = 0;     // the process's data limit (RLIMIT_DATA)
    // What others leave, in bytes; none where unknown. Going beyond them
    // gets the process killed, so the run's own needs come off them.
    std::optional<std::uint64_t> physical;  // the physical memory available now
    std::optional<std::uint64_t> group;     // the least room below its groups' limits
};

// What the run takes beyond its values and bins: the input buffer's 1 MiB as
// a file fills it, the output buffer's 64 KiB and the C++ runtime's own,
// measured as the peak usage of a memory control group over runs with 10
// bins (docs/design.md).
inline constexpr std::uint64_t RUN_MEMORY = std::uint64_t{1280} << 10;

// The kernel's page tables for the memory reserved, charged to the memory
// control group with it: 8 bytes for each 4 KiB page, 2 MiB for each GiB.
inline constexpr std::uint64_t PAGE_TABLE_SHARE = 512;

// The most that a reservation may take: the smallest of the known limits
// less the `held` bytes that the run has already reserved, and of the
// memory others share less RUN_MEMORY and the reservation's own page tables
// (what the run holds is no longer in those); the largest uint64_t when
// none is known.
std::uint64_t memory_available(const MemoryFigures& figures, std::uint64_t held = 0);

// The figures of this machine and this process.
MemoryFigures memory_figures();

// What a thread of the program's own is counted to take: glibc's default
// stack, 8 MiB, which the address space and data limits count in full. A
// control group is charged far less for it (the pages touched and the
// kernel's own for the thread, under 256 KiB), but with a thread on every
// processor that still passes the run's own margin near a group's limit.
inline constexpr std::uint64_t THREAD_MEMORY = std::uint64_t{8} << 20;

// How many of `wanted` threads the memory `room` holds, each taking `each`
// bytes.
constexpr std::size_t threads_with_room(std::size_t wanted, std::uint64_t each,
                                        std::uint64_t room) {
    return room / each < wanted ? static_cast<std::size_t>(room / each) : wanted;
}
