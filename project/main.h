#pragma once

#include <cstddef>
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

// The memory that a value takes while the dialogue holds it.
inline constexpr std::size_t BYTES_PER_VALUE = sizeof(double);

// Asks on standard error for the count, the values and the number of bins and
// reads them from standard input. Throws InputError for a count whose values
// need more memory than memory_available() allows, or that is missing or not
// a number, for a value that is missing, not a number or
// out of range, and for a number of bins that is missing or 0, or whose bins
// need more memory than the values leave; and
// ReadError when standard input could not be read.
Input input_data();

// Runs the whole dialogue and writes the chart; returns the exit status: 0
// when the whole chart reached standard output, 1 after a refused answer, when
// standard input could not be read, when memory ran out, or when standard
// output could not take the chart. Every failure is reported on standard error.
int run_histogram();
