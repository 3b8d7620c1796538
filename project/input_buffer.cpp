#include "input_buffer.h"

#include <cerrno>
#include <climits>
#include <system_error>

// The only unit that reads standard input from the operating system.
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr std::size_t AREA_SIZE = std::size_t{1} << 20;

// Up to `size` bytes of standard input; 0 at its end, -1 on an error.
long read_standard_input(char* into, std::size_t size) {
#if defined(_WIN32)
    return _read(0, into, static_cast<unsigned>(size));
#else
    return static_cast<long>(read(0, into, size));
#endif
}

}  // namespace

StandardInputBuffer::StandardInputBuffer() : area_(AREA_SIZE) {
    setg(area_.data(), area_.data(), area_.data());
}

StandardInputBuffer::int_type StandardInputBuffer::underflow() {
    if (gptr() != egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    for (;;) {
        const long got = read_standard_input(area_.data(), area_.size());
        if (got > 0) {
            setg(area_.data(), area_.data(), area_.data() + got);
            return traits_type::to_int_type(*gptr());
        }
        if (got == 0) {
            return traits_type::eof();
        }
        if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category());
        }
    }
}
