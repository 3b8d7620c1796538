#include "error_text.h"

#include <cstring>

std::string error_text(int error_number) { return std::strerror(error_number); }
