#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <system_error>

// The grammar of formatted extraction, applied one character at a time: each
// function below reads as `in >> value` does with libstdc++ in the classic
// locale with white space skipped (a standard stream's defaults), taking the
// same characters and giving the same value and the same state bits, on any
// stream buffer and on every platform (other standard libraries read some
// texts otherwise). It is the reader's path for everything its fast loop
// leaves, and the reference the fast loop is tested against.
//
// A number of any length costs a few KiB: leading zeros are dropped, of a
// double's digits the first 800 significant ones are kept with a note of
// whether any nonzero digit followed, which decides its rounding exactly, and
// an integer's digits are added up as they come (past 20 significant digits
// it is out of range).

// Why a read gave no value.
enum class ReadFailure {
    None,            // a value was read
    NotANumber,      // the text is no number of the type (a zero is stored)
    OutOfRange,      // a number beyond the type's range (its largest is stored)
    InputEnded,      // the input ended before a number began
    ReadError,       // the stream buffer failed to read: read_error gives why
    EarlierFailure,  // the stream had failed before: nothing was read
};

inline constexpr std::size_t ANSWER_TEXT_LIMIT = 32;

// The first ANSWER_TEXT_LIMIT characters of a piece of the input.
struct AnswerText {
    std::string text;
    bool cut = false;  // whether the piece went on beyond them
};

// What a read saw of its answer, for a message about it.
struct Answer {
    ReadFailure failure = ReadFailure::None;
    // The characters that the number took and, when the read failed on
    // them, the rest of their word up to white space or the end of the input
    // (consumed to get it, unless the word was cut). Empty when no number
    // began.
    AnswerText word;
    // Whether white space came before the word, rather than the word
    // beginning right where the read before it stopped.
    bool after_space = false;
    // Kept by a read of many values (reader.h) across its calls: the text of
    // the last value read.
    AnswerText previous;
};

// With `answer`, each read fills in its failure, word and after_space.
bool extract_double(std::istream& in, double& value, Answer* answer = nullptr);
bool extract_unsigned(std::istream& in, std::size_t& value, Answer* answer = nullptr);
bool extract_int(std::istream& in, int& value);

// A stream buffer that fails to read throws (basic_filebuf does when the
// system refuses a read). A read then ends as extraction ends it: badbit is
// set, with failbit when white space was being skipped, and the buffer's
// exception goes on only when the stream's exceptions() ask for badbit; the
// state bits the read sets otherwise throw as setstate throws them. Why the
// buffer failed is kept with the stream: read_error gives the errno value
// (EIO for an exception that carries none).
std::error_code read_error(std::istream& in);
