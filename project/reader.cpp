#include "reader.h"

bool read_unsigned(std::istream& in, std::size_t& value) { return (in >> value).good(); }

bool read_double(std::istream& in, double& value) { return (in >> value).good(); }

bool read_int(std::istream& in, int& value) { return (in >> value).good(); }
