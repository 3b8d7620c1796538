#pragma once

#include <istream>
#include <streambuf>
#include <vector>

// Standard input as a stream buffer that holds whatever each read of the file
// returned, up to 1 MiB: as much of a pipe or a file as is there, a line of a
// terminal. The reader converts numbers in place from such a buffer, and a
// piped file of millions of numbers then costs a few dozen reads instead of
// the thousands that libstdc++'s 8 KiB buffer takes; libc++'s std::cin has no
// buffer at all (it takes one character at a time from getc). So wherever
// the POSIX read is there the program reads through this buffer; elsewhere
// (MSVC, whose std::cin, unsynchronised with C stdio, is buffered) standard
// input is left alone.
class InputBuffer : public std::streambuf {
protected:
    int_type underflow() override;

private:
    std::vector<char> data_ = std::vector<char>(std::size_t{1} << 20);
};

// Makes `in` (standard input) read through `buffer` where the system has the
// POSIX read; `buffer` must outlive the reads.
void buffer_standard_input(std::istream& in, InputBuffer& buffer);
