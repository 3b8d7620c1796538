#include "input_buffer.h"

#include <cerrno>
#include <cstddef>
#include <ios>
#include <system_error>
#include <version>

// The buffer reads with POSIX read, wherever there is one (MinGW's is the C
// runtime's _read, left to its std::cin as MSVC's is).
#if __has_include(<unistd.h>) && !defined(_WIN32)
#include <unistd.h>
#define HISTOGRAM_HAS_POSIX_READ 1
#endif

namespace {

// Reads what standard input has, at most `size` bytes, waiting only while it
// has nothing; returns 0 at its end. A failed read throws, as the standard
// library's file buffers do, so that the reader reports it.
std::size_t read_some([[maybe_unused]] char* data, [[maybe_unused]] std::size_t size) {
#if defined(HISTOGRAM_HAS_POSIX_READ)
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, data, size);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            throw std::ios_base::failure("cannot read standard input",
                                         std::error_code(errno, std::generic_category()));
        }
    }
#else
    return 0;  // never installed here: the standard library's buffer reads
#endif
}

}  // namespace

InputBuffer::int_type InputBuffer::underflow() {
    const std::size_t got = read_some(data_.data(), data_.size());
    if (got == 0) {
        return traits_type::eof();
    }
    setg(data_.data(), data_.data(), data_.data() + got);
    return traits_type::to_int_type(data_.front());
}

void buffer_standard_input([[maybe_unused]] std::istream& in,
                           [[maybe_unused]] InputBuffer& buffer) {
#if defined(HISTOGRAM_HAS_POSIX_READ)
    in.rdbuf(&buffer);
#endif
}
