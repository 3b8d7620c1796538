#include "input_buffer.h"

#include <cerrno>
#include <ios>
#include <system_error>

#include "memory_limit.h"
#include "system.h"

namespace {

// A failed read throws, as the standard library's file buffers do, so that
// the reader reports it with the system's reason.
[[noreturn]] void fail_to_read(int error) {
    throw std::ios_base::failure("cannot read standard input",
                                 std::error_code(error, std::generic_category()));
}

}  // namespace

char* InputBuffer::room() {
    if (!data_) {
        data_ = take_memory(SIZE, MIN_SIZE, size_);
    }
    return data_.get();
}

InputBuffer::int_type InputBuffer::underflow() {
    if (gptr() != egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    char* const data = room();
    if (data == nullptr) {
        fail_to_read(ENOMEM);
    }
    const std::ptrdiff_t got = read_waiting(descriptor_, data, size_);
    if (got < 0) {
        fail_to_read(errno);
    }
    setg(data, data, data + got);
    return got == 0 ? traits_type::eof() : traits_type::to_int_type(*data);
}

void InputBuffer::give_back_unread() {
    if (give_back(descriptor_, static_cast<std::size_t>(egptr() - gptr()))) {
        setg(eback(), egptr(), egptr());
    }
}

std::streambuf* buffer_standard_input(std::istream& in, InputBuffer& buffer) {
    if constexpr (HAS_POSIX_DESCRIPTORS) {
        return in.rdbuf(&buffer);
    }
    // Elsewhere standard input, unsynchronised with C stdio, is buffered by
    // the standard library. Not where the program has buffers of its own:
    // unsynchronising allocates buffers for every standard stream, and
    // fails where memory is short.
    std::ios::sync_with_stdio(false);
    return in.rdbuf();
}

void restore_standard_input(std::istream& in, std::streambuf* previous) {
    if constexpr (HAS_POSIX_DESCRIPTORS) {
        in.rdbuf(previous);
    }
}
