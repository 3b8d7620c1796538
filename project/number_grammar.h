#pragma once

#include <cstddef>
#include <istream>
#include <string>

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

// The white space of the classic locale, which extraction skips and which
// ends a word: space, \t, \n, \v, \f and \r.
inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Why a read gave no value.
enum class ReadFailure {
    None,            // a value was read
    NotANumber,      // the text is no number of the type (a zero is stored)
    OutOfRange,      // a number beyond the type's range (its largest is stored)
    InputEnded,      // the input ended before a number began
    EarlierFailure,  // the stream had failed before: nothing was read
    RunsOn,          // a number read runs on into more of its word (reader.h)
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
    // The characters that the number took and, when the reader's read
    // (reader.h) failed on them, the rest of their word up to white space or
    // the end of the input, all of it consumed however long it is. Empty when
    // no number began.
    AnswerText word;
    // For ReadFailure::RunsOn: the character that came right after the number.
    char ran_into = '\0';
};

// Each read fills in the answer's failure and word. The stream
// buffer's own failures are its to keep (input_buffer.h): to a read they are
// the end of the input.
bool extract_double(std::istream& in, double& value, Answer& answer);
bool extract_unsigned(std::istream& in, std::size_t& value, Answer& answer);
bool extract_int(std::istream& in, int& value);

// Takes the rest of the word that `word` ends in, up to white space or the
// end of the input, however long: into `word` as far as ANSWER_TEXT_LIMIT
// allows, the word marked cut beyond, so that the next read begins after it.
void take_rest_of_word(std::istream& in, AnswerText& word);
