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
//
// An answer is one word: where extraction would stop inside a word ("3-1",
// "12abc", "1,5") and leave the rest to the next answer, the count, the
// number of bins and every value is refused as that whole word instead
// (ReadFailure::RunsOn), so that one mistyped word never shifts the answers
// after it.

// Reads a count; `answer.word` holds its characters even when it is read.
bool read_unsigned(std::istream& in, std::size_t& value, Answer& answer);

// Reads a count or a number of bins as read_unsigned does, and refuses one
// whose word runs on right after its digits: the stream fails and `value`
// keeps the digits read.
bool read_whole(std::istream& in, std::size_t& value, Answer& answer);

// Reads up to `count` doubles as that many extractions would, stopping at
// the first that fails the stream or runs on into more of its word: the same
// values, state bits and characters consumed. Appends the values read to
// `values` and returns how many they are; `answer` tells why the read that
// failed gave none. Plain numbers within the stream buffer's get area are
// read in one pass over it, at several hundred MB/s.
std::size_t read_doubles(std::istream& in, std::vector<double>& values, std::size_t count,
                         Answer& answer);

// Reads the picture's height.
bool read_int(std::istream& in, int& value);
