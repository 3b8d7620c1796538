#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

// Stops the run when a property does not hold. The fuzzer records the input as
// a crash; a replay of the corpus fails.
inline void require(bool holds, std::string_view what) {
    if (!holds) {
        std::fprintf(stderr, "property broken: %.*s\n", static_cast<int>(what.size()), what.data());
        std::abort();
    }
}
