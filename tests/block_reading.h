#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ios>
#include <istream>
#include <streambuf>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "block_reader.h"
#include "cxx20_shim.h"
#include "input_buffer.h"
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

// A text handed out in pieces, as a pipe hands out what its writer wrote:
// each read gets the next piece, of the size `piece` says (1 at least). The
// first read that reaches `fail_at` fails there, as a file stream's buffer
// fails a read by throwing; the reads after it go on, so that a failure met
// anywhere else shows.
struct PieceSource : std::streambuf {
    PieceSource(std::string text, std::size_t fail_at, std::function<std::size_t()> piece)
        : text_(std::move(text)),
          fail_at_(std::min(fail_at, text_.size())),
          piece_(std::move(piece)) {
        setg(text_.data(), text_.data(), text_.data());
    }

protected:
    int_type underflow() override {
        const auto at = static_cast<std::size_t>(gptr() - text_.data());
        if (at == text_.size()) {
            return traits_type::eof();
        }
        if (at == fail_at_ && !failed_) {
            failed_ = true;
            throw std::ios_base::failure("no more", std::error_code(EIO, std::generic_category()));
        }
        const std::size_t end = at < fail_at_ ? fail_at_ : text_.size();
        const std::size_t size = std::min(std::max<std::size_t>(piece_(), 1), end - at);
        setg(text_.data(), text_.data() + at, text_.data() + at + size);
        return traits_type::to_int_type(*gptr());
    }

private:
    std::string text_;
    std::size_t fail_at_;
    bool failed_ = false;
    std::function<std::size_t()> piece_;
};

// What reading a count and then that many values of a text in pieces gave,
// with `blocks` (read_pipe_blocks, or nothing) reading first after a count
// read well: the values
// and why they stopped as in Outcome, what the input held after them, and
// the errno of a failed read.
struct PipeOutcome {
    Outcome values;
    std::string rest;
    int error = 0;
    bool operator==(const PipeOutcome&) const = default;
};

inline PipeOutcome read_in_pieces(
    PieceSource& source,
    const std::function<void(InputBuffer&, std::size_t, std::vector<double>&)>& blocks) {
    InputBuffer buffer(source);
    std::istream in(&buffer);
    std::size_t count = 0;
    Answer answer;
    read_whole(in, count, answer);
    std::vector<double> values;
    // As the program: only a stream that read its count well goes on to
    // the blocks.
    if (in.good()) {
        blocks(buffer, count, values);
    }
    read_doubles(in, values, count - values.size(), answer);
    PipeOutcome outcome;
    for (const double value : values) {
        outcome.values.bits.push_back(histogram::bit_cast<std::uint64_t>(value));
    }
    outcome.values.failure = answer.failure;
    if (answer.failure != ReadFailure::None) {
        outcome.values.word = answer.word.text;
        outcome.values.cut = answer.word.cut;
    }
    outcome.values.ran_into = answer.ran_into;
    outcome.values.state = in.rdstate();
    for (int c = buffer.sbumpc(); c != std::char_traits<char>::eof(); c = buffer.sbumpc()) {
        outcome.rest += static_cast<char>(c);
    }
    outcome.error = buffer.error();
    return outcome;
}

}  // namespace block_reading
