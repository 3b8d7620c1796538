#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

#include "block_reader.h"
#include "cxx20_shim.h"
#include "reader.h"

// What the test and the fuzzer of the blocks (block_reader.h) compare: the
// reader's reads of the text after the blocks against the reader's reads of
// the whole text.

namespace block_reading {

// A text as a stream buffer that tells how much of it was taken.
struct TextBuffer : std::streambuf {
    explicit TextBuffer(std::string& text) {
        setg(text.data(), text.data(), text.data() + text.size());
    }
    std::size_t taken() const { return static_cast<std::size_t>(gptr() - eback()); }
};

// What reading `count` values of a text gave: the values' bits, why the
// values stopped, the state of the stream and how far into the text it went.
struct Outcome {
    std::vector<std::uint64_t> bits;
    ReadFailure failure = ReadFailure::None;
    std::string word;
    bool cut = false;
    char ran_into = '\0';
    std::ios::iostate state = std::ios::goodbit;
    std::size_t taken = 0;
    bool operator==(const Outcome&) const = default;
};

inline BlockValues appended_to(std::vector<double>& values) {
    return [&values](const std::vector<double>& block) {
        values.insert(values.end(), block.begin(), block.end());
    };
}

inline Outcome finish(std::vector<double>& values, std::string rest, std::size_t count,
                      std::size_t taken_before) {
    TextBuffer buffer(rest);
    std::istream in(&buffer);
    Answer answer;
    read_doubles(in, values, count - values.size(), answer);
    Outcome outcome;
    for (const double value : values) {
        outcome.bits.push_back(histogram::bit_cast<std::uint64_t>(value));
    }
    outcome.failure = answer.failure;
    // The word tells why the values stopped; after the last it is no one's.
    if (answer.failure != ReadFailure::None) {
        outcome.word = answer.word.text;
        outcome.cut = answer.word.cut;
    }
    outcome.ran_into = answer.ran_into;
    outcome.state = in.rdstate();
    outcome.taken = taken_before + buffer.taken();
    return outcome;
}

}  // namespace block_reading
