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

// The memory that a value and a bin take: a bin has its count and, while
// the numbers are binned, its lower bound.
inline constexpr std::size_t BYTES_PER_VALUE = sizeof(double);
inline constexpr std::size_t BYTES_PER_BIN = sizeof(std::size_t) + sizeof(double);

// Asks on standard error for the count, the values and the number of bins and
// reads them from standard input. Throws InputError for a count of values or
// of bins that needs more memory than memory_available() allows, and for a
// number of bins that is missing or 0.
Input input_data();

// Runs the whole dialogue and writes the chart; returns the exit status: 0
// when the whole chart reached standard output, 1 after a refused answer, when
// memory ran out for the values or the bins, or when standard output could not
// take the chart.
int run_histogram();
