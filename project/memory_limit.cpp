#include "memory_limit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

// The only unit that asks the operating system about memory.
#if defined(_WIN32)
#if !defined(NOMINMAX)
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/mman.h>

#include <fstream>

#include <sys/resource.h>
#include <unistd.h>
#endif

std::uint64_t memory_available(const MemoryFigures& figures) {
    std::uint64_t available = std::numeric_limits<std::uint64_t>::max();
    for (const std::uint64_t figure :
         {figures.address_space, figures.physical, figures.process_limit, figures.group_limit}) {
        if (figure != 0) {
            available = std::min(available, figure);
        }
    }
    return available;
}

#if defined(__linux__)
namespace {

// A control group's memory.max holds a byte count or "max" (no limit).
std::uint64_t group_limit_in(const std::string& folder) {
    std::ifstream file(folder + "/memory.max");
    std::uint64_t limit = 0;
    return file >> limit ? limit : 0;
}

// The smallest memory.max of the process's control group and the groups
// above it (cgroup v2); 0 where there is none.
std::uint64_t group_limit() {
    std::ifstream membership("/proc/self/cgroup");
    std::string line;
    std::string group;
    while (std::getline(membership, line)) {
        if (line.rfind("0::", 0) == 0) {
            group = line.substr(3);
        }
    }
    std::uint64_t smallest = 0;
    for (std::string folder = "/sys/fs/cgroup" + group;;) {
        const std::uint64_t limit = group_limit_in(folder);
        if (limit != 0 && (smallest == 0 || limit < smallest)) {
            smallest = limit;
        }
        const std::size_t slash = folder.rfind('/');
        if (folder == "/sys/fs/cgroup" || slash == std::string::npos) {
            return smallest;
        }
        folder.erase(slash);
    }
}

}  // namespace
#endif

MemoryFigures memory_figures() {
    MemoryFigures figures;
    figures.address_space = static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max());
#if defined(_WIN32)
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status)) {
        figures.physical = status.ullTotalPhys;
        figures.process_limit = status.ullTotalVirtual;
    }
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0) {
        figures.physical =
            static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        figures.process_limit = static_cast<std::uint64_t>(limit.rlim_cur);
    }
#if defined(__linux__)
    figures.group_limit = group_limit();
#endif
#endif
    return figures;
}

void prepare_for_writing(void* first, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    // Whole pages within the range; the system takes page-aligned ranges.
    const auto page_size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(first);
    const std::uintptr_t begin = (start + page_size - 1) / page_size * page_size;
    const std::uintptr_t end = (start + bytes) / page_size * page_size;
    if (end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
    }
#else
    (void)first;
    (void)bytes;
#endif
}

std::string memory_text(double bytes) {
    if (bytes < 1024) {
        return std::to_string(static_cast<std::uint64_t>(bytes)) + " bytes";
    }
    static const char* const UNITS[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    std::size_t unit = 0;
    bytes /= 1024;
    while (bytes >= 1024 && unit + 1 < std::size(UNITS)) {
        bytes /= 1024;
        ++unit;
    }
    // Tenths, rounded, written without the locale's decimal separator.
    const auto tenths = static_cast<std::uint64_t>(std::llround(bytes * 10));
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + UNITS[unit];
}

std::string memory_needs(double needed, std::uint64_t available, bool at_least) {
    return (at_least ? "they need more than " : "they need ") + memory_text(needed) +
           " of memory, and " + memory_text(static_cast<double>(available)) + " is available";
}
