#include <iostream>

#include "main.h"

int main() {
    // Standard input is read through its own buffer, not character by
    // character through C stdio.
    std::ios::sync_with_stdio(false);
    return run_histogram();
}
