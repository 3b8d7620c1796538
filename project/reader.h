#pragma once

#include <cstddef>
#include <istream>

// Formatted extraction of the dialogue's answers. Each function behaves as
// `in >> value` does: white space is skipped, a number that cannot be read
// stores 0 and fails the stream, a failed or ended stream leaves `value`
// unchanged. Each returns whether the stream is still good for reading.
bool read_unsigned(std::istream& in, std::size_t& value);
bool read_double(std::istream& in, double& value);
bool read_int(std::istream& in, int& value);
