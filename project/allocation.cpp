/*
 * Pairs malloc with free, retrying at half the size after each null.
 */
#include "allocation.h"

#include <cstdlib>

void FreeMemory::operator()(char* memory) const { std::free(memory); }

Memory take_memory(std::size_t most, std::size_t least, std::size_t& size) {
    // With `least` 0, only `size > 0` ends the halving, since 0 / 2 stays 0.
    for (size = most; size >= least && size > 0; size /= 2) {
        if (void* const memory = std::malloc(size)) {
            return Memory(static_cast<char*>(memory));
        }
    }
    size = 0;
    return nullptr;
}
