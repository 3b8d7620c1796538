#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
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

// An answer the dialogue cannot work with; what() says why in one line.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Asks on standard error for the count, the values and the number of bins and
// reads them from standard input. Throws InputError when the answers cannot
// be worked with: a count that is negative, missing, not a number or not a
// whole number, or whose values need more memory than the process has; a
// value that is missing, not a number, out of range, written with a decimal
// comma or a list separated by commas; a number of bins that is negative,
// missing, not a whole number or 0, or whose bins need more memory than the
// values leave; or standard input that could not be read. The program itself
// takes the refusal as a value and writes it on standard error.
Input input_data();

// Runs the whole dialogue and writes the chart; returns the exit status: 0
// when the whole chart reached standard output, 1 after a refused answer, when
// standard input could not be read, when memory ran out, or when standard
// output could not take the chart. Every failure is reported on standard error.
int run_histogram();
