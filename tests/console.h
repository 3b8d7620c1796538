#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>

#include "stream_swap.h"

// The prompts of the dialogue, as the program writes them.
inline const std::string COUNT_PROMPT = "Kol-vo chisel -> ";
inline const std::string VALUES_PROMPT = "Vvedite chisla:\n";
inline const std::string BINS_PROMPT = "vvedite kolvo bins -> ";
inline const std::string DIALOGUE_PROMPTS = COUNT_PROMPT + VALUES_PROMPT + BINS_PROMPT;
// "Введите желаемую высоту столбца" in Windows-1251, and its line break.
inline const std::string HEIGHT_PROMPT =
    "\xC2\xE2\xE5\xE4\xE8\xF2\xE5\x20\xE6\xE5\xEB\xE0\xE5\xEC\xF3\xFE"
    "\x20\xE2\xFB\xF1\xEE\xF2\xF3\x20\xF1\xF2\xEE\xEB\xE1\xF6\xE0\n";

// A double as the C library's "%g" writes it in the process locale.
inline std::string printf_g(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// What a piece of the program wrote while it read its answers from a string.
struct Console {
    std::string out;
    std::string err;
    std::string unread;  // what standard input still held afterwards
};

// Hands out a text, then fails the next read as basic_filebuf fails one that
// the system refused: it throws std::ios_base::failure carrying EIO, or
// `error`. Pieces of
// at most `piece` characters are handed out at a time. The program reads
// such a buffer through an InputBuffer (input_buffer.h), which keeps the
// failure.
class FailingBuffer : public std::streambuf {
public:
    explicit FailingBuffer(std::string text, std::size_t piece = 4096,
                           std::error_code error = {EIO, std::generic_category()})
        : text_(std::move(text)), piece_(piece), error_(error) {
        setg(text_.data(), text_.data(), text_.data());
    }

protected:
    int_type underflow() override {
        char* const position = gptr();
        const std::size_t left = static_cast<std::size_t>(text_.data() + text_.size() - position);
        if (left == 0) {
            throw std::ios_base::failure("read failed", error_);
        }
        setg(text_.data(), position, position + std::min(left, piece_));
        return traits_type::to_int_type(*position);
    }

private:
    std::string text_;
    std::size_t piece_;
    std::error_code error_;
};

// Runs `body` with standard input read from `in` and standard output and
// error redirected to strings.
template <class Body>
Console run_on_console(std::streambuf& in, Body body) {
    std::stringbuf out;
    std::stringbuf err;
    {
        const StreamSwap standard_input(std::cin, &in);
        const StreamSwap standard_output(std::cout, &out);
        const StreamSwap standard_error(std::cerr, &err);
        body();
    }
    return Console{out.str(), err.str(), {}};
}

// Runs `body` with standard input, output and error redirected to strings.
template <class Body>
Console run_on_console(const std::string& input, Body body) {
    std::stringbuf in(input, std::ios::in);
    Console console = run_on_console(in, body);
    for (int c = in.sbumpc(); c != std::char_traits<char>::eof(); c = in.sbumpc()) {
        console.unread += static_cast<char>(c);
    }
    return console;
}
