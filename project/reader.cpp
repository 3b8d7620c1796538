#include "reader.h"

bool read_unsigned(std::istream& in, std::size_t& value) { return static_cast<bool>(in >> value); }

bool read_double(std::istream& in, double& value) { return static_cast<bool>(in >> value); }

bool read_int(std::istream& in, int& value) { return static_cast<bool>(in >> value); }
