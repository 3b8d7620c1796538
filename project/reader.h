#pragma once

#include <cstddef>
#include <istream>
#include <system_error>
#include <vector>

#include "number_grammar.h"

// The dialogue's reads of its answers. Each behaves as `in >> value` does
// with libstdc++ (number_grammar.h): white space is skipped, a number that
// cannot be read stores 0 and fails the stream, a failed or ended stream
// leaves `value` unchanged; the same value, the same state bits and the same
// characters consumed, from any stream buffer, and nothing consumed beyond
// the number. Each reports in `answer` why it gave no value, if it did not,
// and the word it stopped in.

// Reads a count; `answer.word` holds its characters even when it is read.
bool read_unsigned(std::istream& in, std::size_t& value, Answer& answer);

// Reads up to `count` doubles as that many extractions would, stopping at
// the first that fails the stream: the same values, state bits and
// characters consumed. Appends the values read to `values` and returns how
// many they are; `answer` tells why the read that failed gave none and keeps
// the text of the last value read in `answer.previous`. Plain numbers within
// the stream buffer's get area are read in one pass over it, at several
// hundred MB/s.
std::size_t read_doubles(std::istream& in, std::vector<double>& values, std::size_t count,
                         Answer& answer);

// Reads the picture's height.
bool read_int(std::istream& in, int& value);

// Standard input could not be read; code() says why.
class ReadError : public std::system_error {
public:
    using std::system_error::system_error;
};

// Throws ReadError with the reason when a read of `in` failed in the system.
void check_read(std::istream& in);
