#pragma once

#include <cstddef>
#include <memory>

// Memory taken by take_memory, freed when the owner goes.
struct FreeMemory {
    void operator()(char* memory) const;
};
using Memory = std::unique_ptr<char[], FreeMemory>;

// The largest room of `most` bytes, halving down to `least`, that can be
// had, and its size in `size`; null (and 0) when not even `least` can. Never
// throws: where memory is that short the C++ runtime may have none left for
// an exception either, and ends the program instead (libstdc++'s nothrow new
// throws and catches inside).
Memory take_memory(std::size_t most, std::size_t least, std::size_t& size);
