#pragma once

#include <cerrno>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>

// What a piece of the program wrote while it read its answers from a string.
struct Console {
    std::string out;
    std::string err;
    std::string unread;  // what standard input still held afterwards
};

// Hands out a text, then fails the next read as basic_filebuf fails one that
// the system refused: it throws std::ios_base::failure carrying EIO. Pieces of
// at most `piece` characters are handed out at a time.
class FailingBuffer : public std::streambuf {
public:
    explicit FailingBuffer(std::string text, std::size_t piece = 4096)
        : text_(std::move(text)), piece_(piece) {
        setg(text_.data(), text_.data(), text_.data());
    }

protected:
    int_type underflow() override {
        char* const position = gptr();
        const std::size_t left = static_cast<std::size_t>(text_.data() + text_.size() - position);
        if (left == 0) {
            throw std::ios_base::failure("read failed",
                                         std::error_code(EIO, std::generic_category()));
        }
        setg(text_.data(), position, position + std::min(left, piece_));
        return traits_type::to_int_type(*position);
    }

private:
    std::string text_;
    std::size_t piece_;
};

// Runs `body` with standard input read from `in` and standard output and
// error redirected to strings.
template <class Body>
Console run_on_console(std::streambuf& in, Body body) {
    std::stringbuf out;
    std::stringbuf err;
    std::streambuf* const old_in = std::cin.rdbuf(&in);
    std::streambuf* const old_out = std::cout.rdbuf(&out);
    std::streambuf* const old_err = std::cerr.rdbuf(&err);
    std::cin.clear();
    body();
    std::cin.rdbuf(old_in);
    std::cout.rdbuf(old_out);
    std::cerr.rdbuf(old_err);
    std::cin.clear();
    std::cout.clear();
    std::cerr.clear();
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
