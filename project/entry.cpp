#include <iostream>

#include "input_buffer.h"
#include "main.h"

int main() {
    // Standard output is written through its own buffer, not character by
    // character through C stdio; standard input is read in large pieces.
    std::ios::sync_with_stdio(false);
    StandardInputBuffer input;
    std::streambuf* const standard_input = std::cin.rdbuf(&input);
    const int status = run_histogram();
    std::cin.rdbuf(standard_input);
    return status;
}
