#include "input_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ios>
#include <system_error>
#include <utility>

#include "allocation.h"
#include "system.h"

namespace {

// The errno value that a stream buffer's failure carries, EIO when it
// carries none.
int error_of(const std::ios_base::failure& failure) {
    const std::error_code code = failure.code();
    const bool has_errno = code.value() != 0 && (code.category() == std::generic_category() ||
                                                 code.category() == std::system_category());
    return has_errno ? code.value() : EIO;
}

const InputBuffer* input_buffer_of(const std::istream& in) {
    return dynamic_cast<const InputBuffer*>(in.rdbuf());
}

}  // namespace

char* InputBuffer::room() {
    if (!data_) {
        data_ = take_memory(SIZE, MIN_SIZE, size_);
        terminal_ = source_ == nullptr && is_terminal(descriptor_);
    }
    return data_.get();
}

std::ptrdiff_t InputBuffer::read_source(char* data, std::size_t size, int& error) {
    if (source_ == nullptr) {
        const std::ptrdiff_t got = read_waiting(descriptor_, data, size);
        if (got < 0) {
            error = errno != 0 ? errno : EIO;
        }
        return got;
    }
    try {
        if (traits_type::eq_int_type(source_->sgetc(), traits_type::eof())) {
            return 0;
        }
        // What the source holds, one character at least.
        const std::streamsize held = std::max<std::streamsize>(source_->in_avail(), 1);
        return source_->sgetn(data, std::min(held, static_cast<std::streamsize>(size)));
    } catch (const std::ios_base::failure& failure) {
        error = error_of(failure);
        return -1;
    }
}

std::ptrdiff_t InputBuffer::read_next(char* data, std::size_t size, int& error) {
    if (!ahead_end_) {
        return read_source(data, size, error);
    }
    error = *ahead_end_;
    ahead_end_.reset();
    return error == 0 ? 0 : -1;
}

InputBuffer::int_type InputBuffer::underflow() {
    if (gptr() != egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    char* const data = room();
    if (data == nullptr) {
        // Not even MIN_SIZE, which the program's start made sure of.
        error_ = ENOMEM;
        return traits_type::eof();
    }
    // Whatever was handed back has been taken.
    handed_back_ = {};
    int error = 0;
    const std::ptrdiff_t got = std::max<std::ptrdiff_t>(read_next(data, size_, error), 0);
    if (error != 0) {
        error_ = error;
    }
    ++reads_;
    echoed_line_end_ = terminal_ && got > 0 && data[got - 1] == '\n';
    setg(data, data, data + got);
    return got == 0 ? traits_type::eof() : traits_type::to_int_type(*data);
}

int InputBuffer::sync() {
    if (source_ == nullptr && give_back(descriptor_, static_cast<std::size_t>(egptr() - gptr()))) {
        setg(eback(), egptr(), egptr());
    }
    return 0;
}

std::optional<std::uint64_t> InputBuffer::file_position() const {
    if (source_ != nullptr || !regular_file_size(descriptor_)) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> offset = file_offset(descriptor_);
    const auto unread = static_cast<std::uint64_t>(egptr() - gptr());
    if (!offset || *offset < unread) {
        return std::nullopt;
    }
    return *offset - unread;
}

bool InputBuffer::continue_at(std::uint64_t position) {
    if (source_ != nullptr || !move_file_offset(descriptor_, position)) {
        return false;
    }
    setg(eback(), egptr(), egptr());
    return true;
}

std::ptrdiff_t InputBuffer::read_ahead(char* data, std::size_t size) {
    if (gptr() != egptr()) {
        const auto held = std::min(size, static_cast<std::size_t>(egptr() - gptr()));
        std::memcpy(data, gptr(), held);
        setg(eback(), gptr() + held, egptr());
        return static_cast<std::ptrdiff_t>(held);
    }
    if (ahead_end_) {
        return *ahead_end_ == 0 ? 0 : -1;
    }
    int error = 0;
    const std::ptrdiff_t got = read_source(data, size, error);
    ++reads_;
    if (got <= 0) {
        ahead_end_ = error;
    }
    return got;
}

bool InputBuffer::ahead_within(int milliseconds) {
    return gptr() != egptr() || ahead_end_ || source_ != nullptr ||
           wait_readable(descriptor_, milliseconds);
}

void InputBuffer::hand_back(std::vector<char> text) {
    // What the buffer held and the reading ahead did not take comes after.
    text.insert(text.end(), gptr(), egptr());
    handed_back_ = std::move(text);
    char* const first = handed_back_.data();
    setg(first, first, first + handed_back_.size());
}

InputBuffer* input_buffer_of(std::istream& in) { return dynamic_cast<InputBuffer*>(in.rdbuf()); }

int input_error(const std::istream& in) {
    const InputBuffer* const buffer = input_buffer_of(in);
    return buffer != nullptr ? buffer->error() : 0;
}

void give_back_unread(std::istream& in) {
    // Not in.sync(): its sentry does nothing once a read has failed the
    // stream, which every refusal but the memory's has.
    if (std::streambuf* const buffer = in.rdbuf(); buffer != nullptr) {
        buffer->pubsync();
    }
}

std::size_t input_reads(const std::istream& in) {
    const InputBuffer* const buffer = input_buffer_of(in);
    return buffer != nullptr ? buffer->reads() : 0;
}

bool input_closed_line(const std::istream& in, std::size_t reads_at_prompt) {
    const InputBuffer* const buffer = input_buffer_of(in);
    // The prompt is on the terminal when standard error is one too.
    return buffer != nullptr && buffer->reads() > reads_at_prompt && buffer->echoed_line_end() &&
           is_terminal(2);
}

std::streambuf* standard_input_buffer(std::istream& in, InputBuffer& buffer) {
    if constexpr (!HAS_POSIX_DESCRIPTORS) {
        // Standard input, unsynchronised with C stdio, is buffered by the
        // standard library. Not where the program has buffers of its own:
        // unsynchronising allocates buffers for every standard stream, and
        // fails where memory is short.
        std::ios::sync_with_stdio(false);
        buffer.source_ = in.rdbuf();
    }
    return &buffer;
}
