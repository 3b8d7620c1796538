#include "output_buffer.h"

#include <cerrno>
#include <cstring>

#include "system.h"

void OutputBuffer::take_room() {
    room_taken_ = true;
    if (wanted_ > 0) {
        data_ = take_memory(wanted_, 256, size_);
    }
    setp(data_.get(), data_.get() + size_);
}

bool OutputBuffer::write_out(const char* text, std::size_t size) {
    if (error_ != 0) {
        errno = error_;
        return false;
    }
    if (!(held_ ? write_all_held(descriptor_, text, size) : write_all(descriptor_, text, size))) {
        error_ = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

// Writes what the put area holds and empties it; what a failed write did not
// take is dropped, since nothing is written after a failure.
bool OutputBuffer::drain() {
    const auto held = static_cast<std::size_t>(pptr() - pbase());
    const bool written = held == 0 ? error_ == 0 : write_out(pbase(), held);
    setp(data_.get(), data_.get() + size_);
    if (!written) {
        errno = error_;
    }
    return written;
}

OutputBuffer::int_type OutputBuffer::overflow(int_type c) {
    if (!room_taken_) {
        take_room();
    }
    if (!drain()) {
        return traits_type::eof();
    }
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    const char character = traits_type::to_char_type(c);
    if (pptr() == epptr()) {
        // No room at all: the character goes out on its own.
        return write_out(&character, 1) ? c : traits_type::eof();
    }
    *pptr() = character;
    pbump(1);
    return c;
}

std::streamsize OutputBuffer::xsputn(const char* text, std::streamsize size) {
    if (!room_taken_) {
        take_room();
    }
    if (error_ != 0) {
        errno = error_;
        return 0;
    }
    if (size <= 0) {
        return 0;
    }
    auto left = static_cast<std::size_t>(size);
    auto room = static_cast<std::size_t>(epptr() - pptr());
    if (left > room && pptr() != pbase()) {
        // Fill the put area up and write it whole, so that writes keep the
        // buffer's size while the rest comes in large pieces.
        std::memcpy(pptr(), text, room);
        pbump(static_cast<int>(room));
        text += room;
        left -= room;
        if (!drain()) {
            return 0;
        }
        room = static_cast<std::size_t>(epptr() - pptr());
    }
    if (left >= size_ && left > room) {
        return write_out(text, left) ? size : 0;
    }
    std::memcpy(pptr(), text, left);
    pbump(static_cast<int>(left));
    return size;
}

int OutputBuffer::sync() { return drain() ? 0 : -1; }

std::streambuf* standard_output_buffer(std::ostream& out, OutputBuffer& buffer) {
    if constexpr (HAS_POSIX_DESCRIPTORS) {
        return &buffer;
    }
    return out.rdbuf();
}
