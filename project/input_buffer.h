#pragma once

#include <array>
#include <istream>
#include <streambuf>

// Standard input as a stream buffer that holds whatever each read of the file
// returned: as much of a pipe or a file as is there, a line of a terminal.
// The reader converts numbers in place from such a buffer. libc++'s std::cin
// has none (it takes one character at a time from getc), so there the
// program reads through this buffer instead; libstdc++'s and MSVC's std::cin,
// unsynchronised with C stdio, are already buffered and are left alone.
class InputBuffer : public std::streambuf {
protected:
    int_type underflow() override;

private:
    std::array<char, 1 << 16> data_{};
};

// Makes `in` (standard input) read through `buffer` where its own stream
// buffer hands out one character at a time; `buffer` must outlive the reads.
void buffer_standard_input(std::istream& in, InputBuffer& buffer);
