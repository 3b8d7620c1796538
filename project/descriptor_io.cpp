#include "descriptor_io.h"

#include <cerrno>
#include <limits>

#if defined(HISTOGRAM_POSIX_DESCRIPTORS)
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

// A descriptor that would block does so once its flags say O_NONBLOCK; the
// parent that set them shares them with us, so they are waited out, not
// changed.
[[maybe_unused]] bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Waits until `descriptor` is ready for `events`; false with errno set when
// the wait itself failed. A descriptor in error or hung up counts as ready:
// the next read or write then says why.
[[maybe_unused]] bool wait_for([[maybe_unused]] int descriptor, [[maybe_unused]] short events) {
#if defined(HISTOGRAM_POSIX_DESCRIPTORS)
    pollfd watched{descriptor, events, 0};
    for (;;) {
        if (::poll(&watched, 1, -1) >= 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
#else
    return false;
#endif
}

}  // namespace

std::ptrdiff_t read_waiting([[maybe_unused]] int descriptor, [[maybe_unused]] char* data,
                            [[maybe_unused]] std::size_t size) {
#if defined(HISTOGRAM_POSIX_DESCRIPTORS)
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
#else
    errno = ENOSYS;
    return -1;
#endif
}

bool write_all([[maybe_unused]] int descriptor, [[maybe_unused]] const char* data,
               [[maybe_unused]] std::size_t size) {
#if defined(HISTOGRAM_POSIX_DESCRIPTORS)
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
#else
    errno = ENOSYS;
    return false;
#endif
}

bool give_back([[maybe_unused]] int descriptor, [[maybe_unused]] std::size_t count) {
#if defined(HISTOGRAM_POSIX_DESCRIPTORS)
    if (count == 0) {
        return true;
    }
    // What was read ahead is at most the input buffer's size, far below the
    // range of off_t.
    if (count > static_cast<std::size_t>(std::numeric_limits<off_t>::max())) {
        return false;
    }
    return ::lseek(descriptor, -static_cast<off_t>(count), SEEK_CUR) != -1;
#else
    return count == 0;
#endif
}

bool is_terminal([[maybe_unused]] int descriptor) {
#if defined(HISTOGRAM_POSIX_DESCRIPTORS)
    return ::isatty(descriptor) == 1;
#else
    return false;
#endif
}
