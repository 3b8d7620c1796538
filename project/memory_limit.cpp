#include "memory_limit.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>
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

#include <fcntl.h>

#include <sys/resource.h>
#include <unistd.h>
#endif

std::uint64_t memory_available(const MemoryFigures& figures) {
    std::uint64_t available = std::numeric_limits<std::uint64_t>::max();
    for (const std::uint64_t figure :
         {figures.address_space, figures.physical, figures.process_limit, figures.group_limit,
          figures.data_limit}) {
        if (figure != 0) {
            available = std::min(available, figure);
        }
    }
    return available;
}

namespace {

constexpr std::string_view V1_ROOT = "/sys/fs/cgroup/memory";
constexpr std::string_view V1_LIMIT = "/memory.limit_in_bytes";
// A pure v2 host mounts the hierarchy at /sys/fs/cgroup, a hybrid one at
// /sys/fs/cgroup/unified (where it usually has no memory controller).
constexpr std::string_view V2_ROOTS[] = {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"};
constexpr std::string_view V2_LIMIT = "/memory.max";

// v1 shows no limit as the largest page count the kernel keeps times the page
// size: 2^63 rounded down to a page, 9223372036854771712 with 4 KiB pages.
// Anything from 2^63 less 1 MiB (the largest page size) up is no limit.
constexpr std::uint64_t V1_NO_LIMIT = (std::uint64_t{1} << 63) - (std::uint64_t{1} << 20);

bool has_controller(std::string_view controllers, std::string_view wanted) {
    while (!controllers.empty()) {
        const std::size_t comma = std::min(controllers.find(','), controllers.size());
        if (controllers.substr(0, comma) == wanted) {
            return true;
        }
        controllers.remove_prefix(std::min(comma + 1, controllers.size()));
    }
    return false;
}

// The limit file of the group at `path` under `root` and of every group above
// it, the group's own first.
void add_limit_files(std::vector<std::string>& files, std::string_view root, std::string_view path,
                     std::string_view limit) {
    while (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    for (;;) {
        files.push_back(std::string(root) + std::string(path) + std::string(limit));
        if (path.empty()) {
            return;
        }
        path = path.substr(0, path.rfind('/'));
    }
}

}  // namespace

std::vector<std::string> group_limit_files(std::string_view membership) {
    std::vector<std::string> files;
    while (!membership.empty()) {
        const std::size_t end = std::min(membership.find('\n'), membership.size());
        const std::string_view line = membership.substr(0, end);
        membership.remove_prefix(std::min(end + 1, membership.size()));
        // hierarchy-ID:controllers:path, and the path may hold colons.
        const std::size_t first = line.find(':');
        const std::size_t second =
            first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) {
            continue;
        }
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        if (path.empty() || path.front() != '/') {
            continue;
        }
        if (id == "0" && controllers.empty()) {
            for (const std::string_view root : V2_ROOTS) {
                add_limit_files(files, root, path, V2_LIMIT);
            }
        } else if (has_controller(controllers, "memory")) {
            add_limit_files(files, V1_ROOT, path, V1_LIMIT);
        }
    }
    return files;
}

std::uint64_t group_limit_in(std::string_view text) {
    const auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    std::uint64_t limit = 0;
    std::size_t digits = 0;
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        const auto digit = static_cast<std::uint64_t>(text[digits] - '0');
        if (limit > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return 0;  // beyond any memory: no limit
        }
        limit = limit * 10 + digit;
    }
    // "max", and anything else that is no byte count, is no limit.
    if (digits == 0 || (digits < text.size() && !is_space(text[digits]))) {
        return 0;
    }
    return limit >= V1_NO_LIMIT ? 0 : limit;
}

std::uint64_t group_limit(std::string_view membership,
                          const std::map<std::string, std::string>& files) {
    std::uint64_t smallest = 0;
    for (const std::string& name : group_limit_files(membership)) {
        const auto file = files.find(name);
        const std::uint64_t limit = file == files.end() ? 0 : group_limit_in(file->second);
        if (limit != 0 && (smallest == 0 || limit < smallest)) {
            smallest = limit;
        }
    }
    return smallest;
}

#if defined(__linux__)
namespace {

// A file's whole text; false where it cannot be read. Read in small pieces
// through the descriptor, not a file stream, whose buffer is 8 KiB of memory
// that a tight limit may not leave.
bool read_text(const std::string& name, std::string& text) {
    const int descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    char piece[256];
    ssize_t got = 0;
    while ((got = ::read(descriptor, piece, sizeof piece)) > 0 || (got < 0 && errno == EINTR)) {
        text.append(piece, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    }
    ::close(descriptor);
    return got == 0;
}

std::uint64_t this_group_limit() {
    std::string membership;
    if (!read_text("/proc/self/cgroup", membership)) {
        return 0;
    }
    std::map<std::string, std::string> files;
    for (const std::string& name : group_limit_files(membership)) {
        std::string text;
        if (read_text(name, text)) {
            files.emplace(name, std::move(text));
        }
    }
    return group_limit(membership, files);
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
    // Linux counts every private writable mapping against the data limit
    // (since 4.7), the values' and the bins' as well.
    if (getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        figures.data_limit = static_cast<std::uint64_t>(limit.rlim_cur);
    }
#if defined(__linux__)
    figures.group_limit = this_group_limit();
#endif
#endif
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
        const double rounded = std::round(amount * static_cast<double>(scale));
        scaled = rounded < 9e18 ? static_cast<std::uint64_t>(rounded) : 9000000000000000000U;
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
