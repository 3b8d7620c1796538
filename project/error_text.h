#pragma once

#include <string>

// The reason of a failed system call (an errno value) as one line of text
// for a message: the C locale's text ("No space left on device"), whatever
// locale the program has switched to since it started.
std::string error_text(int error_number);
