#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// How much memory the program may take: the smallest of what the address
// space, the physical memory and the process's own limits allow.
struct MemoryFigures {
    // Bytes; 0 where a figure is unknown or there is no such limit.
    std::uint64_t address_space = 0;  // the largest object the address space holds
    std::uint64_t physical = 0;       // the machine's physical memory
    std::uint64_t process_limit = 0;  // the process's address space limit (RLIMIT_AS)
    std::uint64_t group_limit = 0;    // the control group's limit (memory.max)
};

// The smallest of the known figures; the largest uint64_t when none is known.
std::uint64_t memory_available(const MemoryFigures& figures);

// The figures of this machine and this process.
MemoryFigures memory_figures();

// Maps the pages of [first, first + bytes), memory about to be written, in
// one request to the system instead of one fault per page, where the system
// offers it (Linux 5.14 and later); elsewhere, or when it fails, the pages
// are mapped by their faults as usual.
void prepare_for_writing(void* first, std::size_t bytes);

// An amount of memory as a person reads it: "512 bytes", "1.5 KiB", "2.1 GiB"
// (binary units, one decimal).
std::string memory_text(double bytes);

// What the program needs against what there is, for a refusal: "they need
// 1.5 GiB of memory, and 1.0 GiB is available" ("more than" when `at_least`
// says the need is larger still). `needed` is in floating point: a count
// typed with a minus sign wraps around to nearly 2^64, whose bytes no
// integer holds.
std::string memory_needs(double needed, std::uint64_t available, bool at_least = false);
