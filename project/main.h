#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

// The answers of the dialogue.
struct Input {
    // Every value of the count once the number of bins has been read: a value
    // that fails the input leaves the bins unread.
    std::vector<double> numbers;
    std::size_t bin_count = 0;
    // When input ends before the count is read, there are no values.
    std::size_t number_count = 0;
};

// An answer the program cannot work with; the message says what was expected.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Asks on standard error for the count, the values and the number of bins and
// reads them from standard input. Throws InputError for a count that is
// negative, missing or not a number, or whose values need more memory than
// the process has; for a value that is missing, not a number, out of range
// or written with a decimal comma; and for a number of bins that is negative,
// missing or 0, or whose bins need more memory than the values leave; and
// ReadError when standard input could not be read.
Input input_data();

// The same dialogue with `available_memory` bytes for the values and the
// bins, where input_data() takes what the machine and the process allow.
Input input_data(std::uint64_t available_memory);

// Runs the whole dialogue and writes the chart; returns the exit status: 0
// when the whole chart reached standard output, 1 after a refused answer, when
// standard input could not be read, when memory ran out, or when standard
// output could not take the chart. Every failure is reported on standard error.
int run_histogram();
