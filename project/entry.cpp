#include <iostream>

#include "input_buffer.h"
#include "main.h"

int main() {
    // Standard input is read through its own buffer, not character by
    // character through C stdio.
    std::ios::sync_with_stdio(false);
    InputBuffer input;
    buffer_standard_input(std::cin, input);
    return run_histogram();
}
