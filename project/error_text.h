#pragma once

#include <string>

// The reason of a failed system call (an errno value) as one line of text
// for a message.
std::string error_text(int error_number);
