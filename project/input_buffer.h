#pragma once

#include <streambuf>
#include <vector>

// Standard input as a stream buffer that asks the operating system for up to
// 1 MiB at a time, where the standard library's buffer asks for a few KiB: a
// piped file of millions of numbers then costs a few dozen reads instead of
// thousands. Each read returns what is there, so answers typed at a terminal
// are taken line by line as they come. A failed read (not the end of the
// input) throws std::system_error.
class StandardInputBuffer : public std::streambuf {
public:
    StandardInputBuffer();

protected:
    int_type underflow() override;

private:
    std::vector<char> area_;
};
