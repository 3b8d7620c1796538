#include "input_buffer.h"

#include <cerrno>
#include <version>

// Only libc++, which runs on POSIX systems here, needs the buffer.
#if defined(_LIBCPP_VERSION)
#include <unistd.h>
#endif

InputBuffer::int_type InputBuffer::underflow() {
#if defined(_LIBCPP_VERSION)
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, data_.data(), data_.size());
        if (got > 0) {
            setg(data_.data(), data_.data(), data_.data() + got);
            return traits_type::to_int_type(data_.front());
        }
        // A read that a signal interrupted is tried again; an error ends the
        // input, as it does for the standard library's own buffers.
        if (got == 0 || errno != EINTR) {
            return traits_type::eof();
        }
    }
#else
    return traits_type::eof();
#endif
}

void buffer_standard_input([[maybe_unused]] std::istream& in,
                           [[maybe_unused]] InputBuffer& buffer) {
#if defined(_LIBCPP_VERSION)
    in.rdbuf(&buffer);
#endif
}
