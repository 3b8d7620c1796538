#pragma once

#include <iostream>
#include <sstream>
#include <string>

// What a piece of the program wrote while it read its answers from a string.
struct Console {
    std::string out;
    std::string err;
    std::string unread;  // what standard input still held afterwards
};

// Runs `body` with standard input, output and error redirected to strings.
template <class Body>
Console run_on_console(const std::string& input, Body body) {
    std::stringbuf in(input, std::ios::in);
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
    Console console{out.str(), err.str(), {}};
    for (int c = in.sbumpc(); c != std::char_traits<char>::eof(); c = in.sbumpc()) {
        console.unread += static_cast<char>(c);
    }
    return console;
}
