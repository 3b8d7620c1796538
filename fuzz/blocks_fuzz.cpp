// The values of a file converted in blocks on threads (block_reader.h)
// against the reader alone: the blocks kept and the reader's reads after
// them give the same values, the same reason and word where they stop, the
// same stream state and the same characters taken as the reader reading the
// whole text.
//
// Input: the first byte sets the block (1 to 64 bytes, low six bits) and the
// threads (1 to 4, high two bits); the second the overlap (1 to 16, low
// four bits); the third the count of values (1 to 256); the rest is the
// file's text.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <limits>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "block_reader.h"
#include "block_reading.h"
#include "reader.h"
#include "require.h"

using block_reading::appended_to;
using block_reading::finish;
using block_reading::Outcome;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const BlockLayout layout{1 + (data[0] & 63u), 1 + (data[1] & 15u)};
    const std::size_t threads = 1 + (data[0] >> 6);
    const std::size_t count = 1 + data[2];
    const std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);

    std::vector<double> alone;
    const Outcome expected = finish(alone, text, count, 0);

    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    require(file != nullptr, "a file for the text");
    std::fwrite(text.data(), 1, text.size(), file.get());
    std::fflush(file.get());
    std::vector<double> values;
    const std::uint64_t resume =
        read_blocks(fileno(file.get()), 0, count, threads, appended_to(values), layout);
    require(resume <= text.size() && values.size() < count, "the blocks stop within the count");
    require(finish(values, text.substr(resume), count, resume) == expected,
            "the blocks and the reader after them read as the reader alone");
    return 0;
}
