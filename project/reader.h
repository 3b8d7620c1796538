#pragma once

#include <cstddef>
#include <istream>
#include <vector>

// Formatted extraction of the dialogue's answers. Each function behaves as
// `in >> value` does: white space is skipped, a number that cannot be read
// stores 0 and fails the stream, a failed or ended stream leaves `value`
// unchanged. Each returns whether the stream is still good for reading.
//
// They give what libstdc++'s extraction gives in the classic locale with
// white space skipped (a standard stream's defaults): the same value, the
// same state bits and the same characters consumed, at several hundred MB/s
// instead of a few dozen. They read from any stream buffer and consume
// nothing beyond the number.
bool read_unsigned(std::istream& in, std::size_t& value);
bool read_double(std::istream& in, double& value);
bool read_int(std::istream& in, int& value);

// Reads up to `count` doubles as that many read_double calls would, stopping
// at the first that fails the stream (its value is not kept): the same values,
// state bits and characters consumed. Appends the values to `values` and
// returns how many it read. Plain numbers within the stream buffer's get area
// are read in one pass over it.
std::size_t read_doubles(std::istream& in, std::vector<double>& values, std::size_t count);
