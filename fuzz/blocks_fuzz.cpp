// The values of a file converted in blocks on threads (block_reader.h)
// against the reader alone: the blocks kept and the reader's reads after
// them give the same values, the same reason and word where they stop, the
// same stream state and the same characters taken as the reader reading the
// whole text.
//
// The same text, after its count, from a pipe (read_pipe_blocks): the
// blocks kept and the reader's reads after them give the same values, the
// same reason and word where they stop, the same stream state, what is left
// to read after them and the failure of a read as the reader alone.
//
// Input: the first byte sets the block (1 to 64 bytes, low six bits) and the
// threads (1 to 4, high two bits); the second the overlap (1 to 16, low
// four bits), the pipe's pieces (1 to 64 bytes, three bits) and whether a
// read of the pipe fails (the high bit); the third the count of values (1
// to 256); the rest is the file's text.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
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
using block_reading::PieceSource;
using block_reading::read_in_pieces;

namespace {

// Pieces of up to `longest` bytes, from a generator of their own.
std::function<std::size_t()> pieces_of(std::size_t longest) {
    return [longest, state = static_cast<std::uint32_t>(longest)]() mutable {
        state = state * 1664525u + 1013904223u;
        return 1 + (state >> 16) % longest;
    };
}

void check_pipe(const std::uint8_t* data, const std::string& text, std::size_t count,
                std::size_t threads, const BlockLayout& layout) {
    const std::string answers = std::to_string(count) + " " + text;
    const std::size_t longest = 1 + ((data[1] >> 4) & 7u) * 9;
    const std::size_t fail_at = (data[1] & 128u) != 0 ? data[2] * 31u % answers.size() : SIZE_MAX;
    PieceSource alone(answers, fail_at, pieces_of(longest));
    PieceSource blocks(answers, fail_at, pieces_of(longest + 3));
    require(read_in_pieces(blocks,
                           [&](InputBuffer& input, std::size_t room, std::vector<double>& values) {
                               read_pipe_blocks(input, room, threads, appended_to(values), layout);
                               require(values.size() < std::max<std::size_t>(room, 1),
                                       "the blocks stop within the count");
                           }) == read_in_pieces(alone, [](auto&, auto, auto&) {}),
            "the pipe's blocks and the reader after them read as the reader alone");
}

}  // namespace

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
    check_pipe(data, text, count, threads, layout);
    return 0;
}
