#include "system.h"

#include <cerrno>
#include <cstring>
#include <limits>

#if defined(_WIN32)
#if !defined(NOMINMAX)
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dirent.h>
#if defined(HISTOGRAM_HAVE_SCHED_GETAFFINITY)
#include <sched.h>
#endif
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#if defined(HISTOGRAM_HAVE_STRERROR_L)
#include <locale.h>
#include <string.h>
#endif
#endif

#if defined(_WIN32)

// The C runtime's descriptors are look-alikes: the standard streams stay the
// standard library's, and nothing here is called for them.
std::ptrdiff_t read_waiting(int, char*, std::size_t) {
    errno = ENOSYS;
    return -1;
}

bool write_all(int, const char*, std::size_t) {
    errno = ENOSYS;
    return false;
}

bool write_all_held(int, const char*, std::size_t) {
    errno = ENOSYS;
    return false;
}

bool give_back(int, std::size_t count) { return count == 0; }

bool is_terminal(int) { return false; }

bool is_pipe(int) { return false; }

bool wait_readable(int, int) { return true; }

// Windows binds every import when it loads the program.
void bind_library_calls() {}

// Windows' C runtimes speak English in every locale.
std::string error_text(int error_number) { return std::strerror(error_number); }

namespace {

MEMORYSTATUSEX memory_status() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) {
        return MEMORYSTATUSEX{};
    }
    return status;
}

}  // namespace

std::uint64_t address_space_limit() { return memory_status().ullTotalVirtual; }

std::uint64_t data_limit() { return 0; }

std::uint64_t physical_memory_free() { return memory_status().ullAvailPhys; }

bool read_text(const std::string&, std::string&) { return false; }

bool file_exists(const std::string&) { return false; }

std::vector<std::string> subfolders(const std::string&) { return {}; }

std::uint64_t process_id() { return GetCurrentProcessId(); }

void prepare_for_writing(void*, std::size_t) {}

std::optional<std::uint64_t> regular_file_size(int) { return std::nullopt; }

std::optional<std::uint64_t> file_offset(int) { return std::nullopt; }

bool move_file_offset(int, std::uint64_t) { return false; }

std::ptrdiff_t read_file_at(int, char*, std::size_t, std::uint64_t) {
    errno = ENOSYS;
    return -1;
}

std::size_t affinity_processors() { return 0; }

#else

namespace {

// A descriptor that would block does so once its flags say O_NONBLOCK; the
// parent that set them shares them with us, so they are waited out, not
// changed.
bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Waits until `descriptor` is ready for `events`; false with errno set when
// the wait itself failed. A descriptor in error or hung up counts as ready:
// the next read or write then says why.
bool wait_for(int descriptor, short events) {
    pollfd watched{descriptor, events, 0};
    for (;;) {
        if (::poll(&watched, 1, -1) >= 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

std::uint64_t resource_limit(int resource) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 0;
    }
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace

std::ptrdiff_t read_waiting(int descriptor, char* data, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(descriptor, data, size);
        if (got >= 0) {
            return got;
        }
        if (errno == EINTR) {
            continue;
        }
        if (!would_block(errno) || !wait_for(descriptor, POLLIN)) {
            return -1;
        }
    }
}

bool write_all(int descriptor, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(descriptor, data, size);
        if (put > 0) {
            data += put;
            size -= static_cast<std::size_t>(put);
            continue;
        }
        if (put == 0) {
            // No progress and no reason: waiting would wait for nothing.
            errno = EIO;
            return false;
        }
        if (errno == EINTR) {
            continue;
        }
        if (!would_block(errno) || !wait_for(descriptor, POLLOUT)) {
            return false;
        }
    }
    return true;
}

bool write_all_held(int descriptor, const char* data, std::size_t size) {
    sigset_t pipe_signal;
    sigset_t before;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    // Given a valid `how`, sigprocmask cannot fail.
    sigprocmask(SIG_BLOCK, &pipe_signal, &before);
    const bool written = write_all(descriptor, data, size);
    const int error = errno;
    // The failed write raised SIGPIPE, held pending: taken back before the
    // signal is let through again, unless it was held already.
    if (!written && error == EPIPE && !sigismember(&before, SIGPIPE)) {
        const timespec now{};
        while (sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return written;
}

bool give_back(int descriptor, std::size_t count) {
    if (count == 0) {
        return true;
    }
    // What was read ahead is at most the input buffer's size, far below the
    // range of off_t.
    if (count > static_cast<std::size_t>(std::numeric_limits<off_t>::max())) {
        return false;
    }
    return ::lseek(descriptor, -static_cast<off_t>(count), SEEK_CUR) != -1;
}

bool is_terminal(int descriptor) { return ::isatty(descriptor) == 1; }

bool is_pipe(int descriptor) {
    struct stat status {};
    return ::fstat(descriptor, &status) == 0 && S_ISFIFO(status.st_mode);
}

bool wait_readable(int descriptor, int milliseconds) {
    pollfd watched{descriptor, POLLIN, 0};
    return ::poll(&watched, 1, milliseconds) > 0;
}

void bind_library_calls() {
#if defined(HISTOGRAM_HAVE_REALLOCARRAY)
    // glibc's reallocarray is its own call to realloc.
    std::free(::reallocarray(nullptr, 1, 1));
#endif
}

// strerror speaks the language of the process locale where the C library has
// translations (glibc), and the chart switches the locale before its last
// prompt; strerror_l with the "C" locale speaks the programmer's. Where the
// build found no strerror_l (macOS) strerror's text is the same in every
// locale.
std::string error_text(int error_number) {
#if defined(HISTOGRAM_HAVE_STRERROR_L)
    const locale_t classic = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (classic != locale_t{}) {
        // The text may live in the locale object: copied before it goes.
        std::string text = strerror_l(error_number, classic);
        freelocale(classic);
        return text;
    }
#endif
    return std::strerror(error_number);
}

std::uint64_t address_space_limit() { return resource_limit(RLIMIT_AS); }

std::uint64_t data_limit() { return resource_limit(RLIMIT_DATA); }

std::uint64_t physical_memory_free() {
#if defined(_SC_AVPHYS_PAGES)
    const long pages = sysconf(_SC_AVPHYS_PAGES);
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
#endif
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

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

bool file_exists(const std::string& name) { return ::access(name.c_str(), F_OK) == 0; }

std::vector<std::string> subfolders(const std::string& folder) {
    std::vector<std::string> names;
    DIR* const listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return names;
    }
    while (const dirent* const entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && entry->d_type == DT_DIR) {
            names.push_back(name);
        }
    }
    ::closedir(listing);
    return names;
}

#if defined(__EMSCRIPTEN__)
// emscripten's getpid() is a constant; the runtime asks node (cmake/wasm/process.js).
extern "C" int histogram_process_id();

std::uint64_t process_id() { return static_cast<std::uint64_t>(histogram_process_id()); }
#else
std::uint64_t process_id() { return static_cast<std::uint64_t>(::getpid()); }
#endif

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

std::optional<std::uint64_t> regular_file_size(int descriptor) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

std::optional<std::uint64_t> file_offset(int descriptor) {
    const off_t offset = ::lseek(descriptor, 0, SEEK_CUR);
    if (offset < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(offset);
}

bool move_file_offset(int descriptor, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return false;
    }
    return ::lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) != -1;
}

std::ptrdiff_t read_file_at(int descriptor, char* data, std::size_t size, std::uint64_t offset) {
    std::size_t got = 0;
    while (got < size) {
        if (offset + got > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
            break;
        }
        const ssize_t piece =
            ::pread(descriptor, data + got, size - got, static_cast<off_t>(offset + got));
        if (piece == 0) {
            break;
        }
        if (piece < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        got += static_cast<std::size_t>(piece);
    }
    return static_cast<std::ptrdiff_t>(got);
}

std::size_t affinity_processors() {
#if defined(HISTOGRAM_HAVE_SCHED_GETAFFINITY)
    cpu_set_t processors;
    CPU_ZERO(&processors);
    if (sched_getaffinity(0, sizeof processors, &processors) == 0) {
        return static_cast<std::size_t>(CPU_COUNT(&processors));
    }
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<std::size_t>(online) : 0;
}

#endif
