#pragma once

#include <cstddef>
#include <istream>
#include <vector>

#include "number_grammar.h"

// The dialogue's reads of its answers. Each behaves as `in >> value` does
// with libstdc++ (number_grammar.h): white space is skipped, a number that
// cannot be read stores 0 and fails the stream, a failed or ended stream
// leaves `value` unchanged; the same value, the same state bits and the same
// characters consumed, from any stream buffer, and nothing consumed beyond
// the number, but for a read that failed on its text: the rest of its word
// is taken too, for the message. Each reports in `answer` why it gave no
// value, if it did not, and the word it stopped in.

// Reads a count; `answer.word` holds its characters even when it is read.
bool read_unsigned(std::istream& in, std::size_t& value, Answer& answer);

// Reads a count or a number of bins as read_unsigned does, and refuses one
// whose word goes on right after its digits as a number does ("3.0", "2,5",
// "1e3"): extraction would stop there and leave the rest to the next answer.
// Such a word is taken whole into `answer.word`, the stream fails and the
// failure is ReadFailure::NotWhole; `value` keeps the digits read.
bool read_whole(std::istream& in, std::size_t& value, Answer& answer);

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
