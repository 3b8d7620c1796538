#pragma once

#include <cstddef>
#include <istream>
#include <streambuf>

#include "memory_limit.h"

// Standard input as a stream buffer that holds whatever each read of the file
// returned, up to 1 MiB: as much of a pipe or a file as is there, a line of a
// terminal. The reader converts numbers in place from such a buffer, and a
// piped file of millions of numbers then costs a few dozen reads instead of
// the thousands that libstdc++'s 8 KiB buffer takes; libc++'s std::cin has no
// buffer at all (it takes one character at a time from getc). So wherever
// the system has POSIX descriptors (system.h) the program reads
// through this buffer; elsewhere standard input is left alone.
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

    // Hands what was read ahead and not taken back to a seekable descriptor
    // (a file), leaving its offset just after the last character taken, so
    // that whoever reads the file next goes on from there; the buffer is then
    // empty. Pipes and terminals keep what was read: it is lost to them.
    void give_back_unread();

protected:
    int_type underflow() override;

private:
    char* room();

    int descriptor_;
    Memory data_;
    std::size_t size_ = 0;
};

// Makes `in` (standard input) read through `buffer` where the system has
// POSIX descriptors, and the standard library's buffer elsewhere; called
// before any input or output. `buffer` must outlive the reads. Returns the
// buffer that `in` read through before, for restore_standard_input.
std::streambuf* buffer_standard_input(std::istream& in, InputBuffer& buffer);
void restore_standard_input(std::istream& in, std::streambuf* previous);
