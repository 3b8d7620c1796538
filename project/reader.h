#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <system_error>
#include <vector>

// Formatted extraction of the dialogue's answers. Each function behaves as
// `in >> value` does: white space is skipped, a number that cannot be read
// stores 0 and fails the stream, a failed or ended stream leaves `value`
// unchanged. Each returns whether the stream is still good for reading.
//
// They give what libstdc++'s extraction gives in the classic locale with
// white space skipped (a standard stream's defaults): the same value, the
// same state bits and the same characters consumed, at several hundred MB/s
// instead of a few dozen. They read from any stream buffer and consume
// nothing beyond the number.
bool read_unsigned(std::istream& in, std::size_t& value);
bool read_double(std::istream& in, double& value);
bool read_int(std::istream& in, int& value);

// A read that the system failed (the input is a directory, a closed or
// write-only descriptor, an I/O error) makes the stream buffer throw, as
// basic_filebuf does. Each function above then does what extraction does: it
// sets badbit and rethrows only when the stream's exceptions() ask for
// badbit. The reason is kept with the stream: read_error gives it.
std::error_code read_error(std::istream& in);

// Standard input could not be read; code() says why.
class ReadError : public std::system_error {
public:
    using std::system_error::system_error;
};

// Throws ReadError with the reason when a read of `in` failed in the system.
void check_read(std::istream& in);

// The word of an answer that could not be read, for a message that shows it.
struct FailedAnswer {
    // The first ANSWER_TEXT_LIMIT characters of the word.
    std::string text;
    // Whether the word went on beyond them.
    bool cut = false;
};

inline constexpr std::size_t ANSWER_TEXT_LIMIT = 32;

// The same reads. When one fails on text that is no number, or on a number
// out of range, `answer` receives the word it stopped in: from where the
// number began to the next white space or the end of the input (empty when
// the input had ended before it, or had already failed). The rest of that
// word is consumed to get it; a read that succeeds leaves `answer` alone.
bool read_unsigned(std::istream& in, std::size_t& value, FailedAnswer& answer);
bool read_double(std::istream& in, double& value, FailedAnswer& answer);

// Reads up to `count` doubles as that many read_double calls would, stopping
// at the first that fails the stream: the same values, state bits and
// characters consumed. Appends the values read to `values` and returns how
// many they are; the value of the read that failed is not kept, but
// `failed` receives what it stored and `answer` its word, as read_double
// gives them. Plain numbers within the stream buffer's get area are read in
// one pass over it.
std::size_t read_doubles(std::istream& in, std::vector<double>& values, std::size_t count,
                         double& failed, FailedAnswer& answer);
std::size_t read_doubles(std::istream& in, std::vector<double>& values, std::size_t count);
