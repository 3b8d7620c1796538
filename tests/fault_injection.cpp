// Preloaded into the program by tests/fault_injection.py, this library stands
// between the program and the C library's read, write and writev, and makes
// reads of descriptor 0 and writes of descriptor 1 stutter or fail as the
// environment asks:
//   HISTOGRAM_FAULT_READ_PIECE=N    at most N bytes per read
//   HISTOGRAM_FAULT_WRITE_PIECE=N   at most N bytes per write
//   HISTOGRAM_FAULT_EINTR=1         every other call fails with EINTR at once
//   HISTOGRAM_FAULT_EAGAIN=1        every other call fails with EAGAIN at once,
//                                   as on a non-blocking descriptor with
//                                   nothing ready (not yet: poll says ready)
//   HISTOGRAM_FAULT_READ_EIO=N      reads fail with EIO once N bytes have come
//   HISTOGRAM_FAULT_WRITE_ENOSPC=N  writes fail with ENOSPC once N bytes went
// A call never passes the byte where its descriptor is to fail, so the
// failure comes exactly there. Other descriptors pass through untouched.
#include <dlfcn.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::size_t NEVER = SIZE_MAX;

std::size_t setting(const char* name, std::size_t otherwise) {
    const char* const text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : otherwise;
}

// A descriptor's faults and how far it has come.
struct Faults {
    std::size_t piece;
    std::size_t fail_at;
    int error;
    std::size_t passed = 0;
    bool interrupted = false;
    bool refused = false;
};

// The interposer keeps its state across calls: the program knows nothing of it.
Faults& input_faults() {
    static Faults faults{setting("HISTOGRAM_FAULT_READ_PIECE", NEVER),
                         setting("HISTOGRAM_FAULT_READ_EIO", NEVER), EIO};
    return faults;
}

Faults& output_faults() {
    static Faults faults{setting("HISTOGRAM_FAULT_WRITE_PIECE", NEVER),
                         setting("HISTOGRAM_FAULT_WRITE_ENOSPC", NEVER), ENOSPC};
    return faults;
}

bool interrupts() {
    static const bool on = setting("HISTOGRAM_FAULT_EINTR", 0) != 0;
    return on;
}

bool would_block() {
    static const bool on = setting("HISTOGRAM_FAULT_EAGAIN", 0) != 0;
    return on;
}

// How many of `count` bytes a call may pass, or -1 with errno set for a call
// that fails instead.
ssize_t allowance(Faults& faults, std::size_t count) {
    if (interrupts()) {
        faults.interrupted = !faults.interrupted;
        if (faults.interrupted) {
            errno = EINTR;
            return -1;
        }
    }
    if (would_block()) {
        faults.refused = !faults.refused;
        if (faults.refused) {
            errno = EAGAIN;
            return -1;
        }
    }
    if (faults.passed >= faults.fail_at) {
        errno = faults.error;
        return -1;
    }
    return static_cast<ssize_t>(std::min({count, faults.piece, faults.fail_at - faults.passed}));
}

ssize_t counted(Faults& faults, ssize_t result) {
    if (result > 0) {
        faults.passed += static_cast<std::size_t>(result);
    }
    return result;
}

template <class Function>
Function next_definition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, std::size_t count) {
    static const auto real = next_definition<ssize_t (*)(int, void*, std::size_t)>("read");
    if (fd != 0 || count == 0) {
        return real(fd, buffer, count);
    }
    Faults& faults = input_faults();
    const ssize_t allowed = allowance(faults, count);
    return allowed < 0 ? -1 : counted(faults, real(fd, buffer, static_cast<std::size_t>(allowed)));
}

extern "C" ssize_t write(int fd, const void* buffer, std::size_t count) {
    static const auto real = next_definition<ssize_t (*)(int, const void*, std::size_t)>("write");
    if (fd != 1 || count == 0) {
        return real(fd, buffer, count);
    }
    Faults& faults = output_faults();
    const ssize_t allowed = allowance(faults, count);
    return allowed < 0 ? -1 : counted(faults, real(fd, buffer, static_cast<std::size_t>(allowed)));
}

// A short writev is as good as a short write: one that is cut writes from
// the first piece alone.
extern "C" ssize_t writev(int fd, const iovec* pieces, int piece_count) {
    static const auto real = next_definition<ssize_t (*)(int, const iovec*, int)>("writev");
    std::size_t total = 0;
    for (int k = 0; k < piece_count; ++k) {
        total += pieces[k].iov_len;
    }
    if (fd != 1 || total == 0) {
        return real(fd, pieces, piece_count);
    }
    Faults& faults = output_faults();
    const ssize_t allowed = allowance(faults, total);
    if (allowed < 0) {
        return -1;
    }
    if (static_cast<std::size_t>(allowed) == total) {
        return counted(faults, real(fd, pieces, piece_count));
    }
    const iovec* first = pieces;
    while (first->iov_len == 0) {
        ++first;
    }
    const iovec cut{first->iov_base, std::min(first->iov_len, static_cast<std::size_t>(allowed))};
    return counted(faults, real(fd, &cut, 1));
}
