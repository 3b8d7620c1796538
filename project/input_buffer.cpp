#include "input_buffer.h"

#include <algorithm>
#include <cerrno>
#include <ios>
#include <system_error>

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

std::ptrdiff_t InputBuffer::read_source(char* data, std::size_t size) {
    if (source_ == nullptr) {
        const std::ptrdiff_t got = read_waiting(descriptor_, data, size);
        if (got < 0) {
            error_ = errno != 0 ? errno : EIO;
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
        error_ = error_of(failure);
        return -1;
    }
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
    const std::ptrdiff_t got = std::max<std::ptrdiff_t>(read_source(data, size_), 0);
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
