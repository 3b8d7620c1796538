#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <streambuf>
#include <vector>

#include "allocation.h"

// Standard input as a stream buffer that holds whatever each read returned,
// up to 1 MiB: as much of a pipe or a file as is there, a line of a
// terminal. The reader converts numbers in place from such a buffer, and a
// piped file of millions of numbers then costs a few dozen reads instead of
// the thousands that libstdc++'s 8 KiB buffer takes; libc++'s std::cin has no
// buffer at all (it takes one character at a time from getc).
//
// Wherever the system has POSIX descriptors (system.h) the buffer
// reads descriptor 0 itself; elsewhere it takes what the standard library's
// buffer of standard input hands out, a get area at a time. Either way a read
// that fails is, to the reads, the end of the input, and the buffer keeps it
// as the output buffer keeps a failed write: error() gives its errno, so that
// the dialogue asks the buffer, never the reads.
//
// A descriptor set non-blocking by whoever started the program is waited on,
// never an error. The buffer's memory is taken at the first read, 1 MiB where
// it can be had and less where it cannot (down to MIN_SIZE, which the
// program's start has made sure of), and where not even that can be had the
// read fails for want of memory.
class InputBuffer : public std::streambuf {
public:
    static constexpr std::size_t SIZE = std::size_t{1} << 20;
    static constexpr std::size_t MIN_SIZE = std::size_t{1} << 12;

    explicit InputBuffer(int descriptor = 0) : descriptor_(descriptor) {}
    // Takes what `source` hands out; a read that it fails by throwing, as
    // basic_filebuf throws std::ios_base::failure, is this buffer's failure.
    explicit InputBuffer(std::streambuf& source) : source_(&source) {}
    InputBuffer(const InputBuffer&) = delete;
    InputBuffer& operator=(const InputBuffer&) = delete;

    // The errno of the read that failed, 0 while none has.
    int error() const { return error_; }
    // How many reads there were, and whether the last came from a terminal
    // and ended in a line break: the terminal echoed it, and the line of the
    // prompt before it is closed.
    std::size_t reads() const { return reads_; }
    bool echoed_line_end() const { return echoed_line_end_; }
    // Where the next character handed out lies in the regular file the
    // buffer reads, with the file's descriptor; none for anything else.
    std::optional<std::uint64_t> file_position() const;
    int descriptor() const { return descriptor_; }
    // Drops what was read ahead and goes on at `position` of that file;
    // whether it could.
    bool continue_at(std::uint64_t position);

    // Reading ahead of the reads, for the threads that convert a pipe's
    // values (block_reader.h): hands out up to `size` bytes into `data`,
    // what the buffer holds first, then what one read of the descriptor
    // gives, waiting for it, and returns how many: 0 at the end of the
    // input, -1 where the read failed. That end or failure is not the reads'
    // yet: error() says nothing of it until the reads, past the text handed
    // back, meet it where they would have met it reading alone.
    std::ptrdiff_t read_ahead(char* data, std::size_t size);
    // Whether read_ahead would hand out something without waiting, once
    // `milliseconds` have passed at most.
    bool ahead_within(int milliseconds);
    // Hands `text`, read ahead and not taken, to the reads, which take it
    // before whatever the buffer still holds and the descriptor has next.
    void hand_back(std::vector<char> text);

protected:
    int_type underflow() override;
    // Hands what was read ahead and not taken back to a seekable descriptor
    // (a file), leaving its offset just after the last character taken, so
    // that whoever reads the file next goes on from there, however the
    // program ends after it; the buffer is then empty. Pipes and terminals
    // keep what was read: it is lost to them.
    int sync() override;

private:
    char* room();
    // Reads the source; a read that failed sets `error` to its errno.
    std::ptrdiff_t read_source(char* data, std::size_t size, int& error);
    // Reads the source, unless the reading ahead ended there: then its end.
    std::ptrdiff_t read_next(char* data, std::size_t size, int& error);

    friend std::streambuf* standard_input_buffer(std::istream& in, InputBuffer& buffer);

    int descriptor_ = 0;
    std::streambuf* source_ = nullptr;
    bool terminal_ = false;
    Memory data_;
    std::size_t size_ = 0;
    int error_ = 0;
    // Text handed back, while the reads take it.
    std::vector<char> handed_back_;
    // How the reading ahead ended, for the reads to meet: 0 at the end of
    // the input, the errno of a read that failed.
    std::optional<int> ahead_end_;
    std::size_t reads_ = 0;
    bool echoed_line_end_ = false;
};

// What the dialogue asks of standard input (`in`) when it reads through an
// InputBuffer; a stream that reads through another buffer (a test's string)
// has had no failed read and no terminal.
int input_error(const std::istream& in);
// Whether a line typed at a terminal closed the line of a prompt written
// when the buffer had made `reads_at_prompt` reads.
bool input_closed_line(const std::istream& in, std::size_t reads_at_prompt);
std::size_t input_reads(const std::istream& in);
// Gives what `in`'s buffer read ahead back to a file on standard input
// (InputBuffer::sync), for whoever reads the file next.
void give_back_unread(std::istream& in);
// The InputBuffer that `in` reads through, if it does.
InputBuffer* input_buffer_of(std::istream& in);

// Readies `buffer` for `in` (standard input) to read through (stream_swap.h),
// called before any input or output, and returns it; `buffer` must outlive
// the reads.
std::streambuf* standard_input_buffer(std::istream& in, InputBuffer& buffer);
