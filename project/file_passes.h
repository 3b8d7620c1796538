#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "number_grammar.h"

// Values that do not fit in memory, read twice from the regular file on
// standard input instead of refused: the first pass takes their range (and
// checks each as the reader does), the number of bins is read after them,
// and the second pass reads them again from the file and counts them into
// the bins. Only the bins and the reading's own buffers are held, however
// many the values are. The second pass refuses a file that is no longer
// what the first read (its size, or its values), never drawing from two
// different inputs.

// What the first pass found.
struct FirstPass {
    std::uint64_t start = 0;  // where the values' text begins
    std::uint64_t end = 0;    // just after the last value
    std::uint64_t size = 0;   // of the file
    std::size_t count = 0;
    double min = 0.0;
    double max = 0.0;
    std::uint64_t digest = 0;  // of every value's bits, in order
};

// Whether `in` reads a regular file through the program's input buffer,
// which can be read again, and what is left of it can hold `count` values
// (a character and white space each, the last without): where it cannot,
// the values are not there to be read twice.
bool can_read_twice(std::istream& in, std::size_t count);

// Reads up to `count` values of `in` as read_doubles does, on threads where
// the process may use them (block_reader.h), into `pass`; returns how many
// were read, fewer than `count` where `answer` tells why.
std::size_t read_first_pass(std::istream& in, std::size_t count, FirstPass& pass, Answer& answer);

// Reads the values of the file again and counts them into `bin_count` bins;
// returns why not where the file changed since the first pass.
std::optional<std::string> count_second_pass(std::istream& in, const FirstPass& pass,
                                             std::size_t bin_count, std::vector<std::size_t>& bins);
