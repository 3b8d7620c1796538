#include "reader.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <streambuf>
#include <system_error>
#include <utility>
#include <vector>

#include "decimal.h"

// The values are read in place from the stream buffer's get area, many times
// faster than the extractor's per-character iterator, its string of
// collected characters and strtod: nearly every number in a file is plain
// (digits, a point, a minus sign) and ends in white space inside the get
// area, where the extractor takes exactly its characters. Everything else
// (a plus sign, an exponent that fails, a number that may go on beyond the
// get area, text that is no number) is left to the grammar
// (number_grammar.h), which reads it one character at a time. Nothing is
// consumed beyond the number, so a later read of the same stream continues
// where this one ended.

namespace {

// The get area of a stream buffer: the characters it holds and has not yet
// handed out. Every std::streambuf has one (possibly empty); the members that
// reach it are protected, so they are taken through a derived class.
struct GetArea : std::streambuf {
    static const char* next(std::streambuf& buffer) { return (buffer.*&GetArea::gptr)(); }
    static const char* end(std::streambuf& buffer) { return (buffer.*&GetArea::egptr)(); }
    static void consume(std::streambuf& buffer, std::ptrdiff_t count) {
        // gbump takes an int; a get area may be larger.
        while (count > 0) {
            const int step = count > INT_MAX ? INT_MAX : static_cast<int>(count);
            (buffer.*&GetArea::gbump)(step);
            count -= step;
        }
    }
};

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether parse_decimal reads exactly what the extractor takes from the text
// at `number`: it does unless the text starts with a plus sign or with
// something other than a digit or a point (parse_decimal would take "inf"
// and "nan"), is out of range, or is followed by an 'e' that parse_decimal
// left (the extractor takes it and fails). A number that ends at the end of
// the get area may go on beyond it.
bool plain_number_starts(const char* number, const char* last) {
    const char* const digits = number != last && *number == '-' ? number + 1 : number;
    return digits != last && (is_digit(*digits) || *digits == '.');
}

bool plain_number_ended(DecimalResult result, const char* last) {
    return result.error == std::errc{} && result.end != last && *result.end != 'e' &&
           *result.end != 'E';
}

// parse_decimal with everything it calls compiled into it, which the loop
// below then calls: the converter's entry point is too large for the
// compiler to inline on its own where it is in view (fast_float's header;
// std::from_chars stays a call into the standard library).
[[gnu::flatten]] DecimalResult convert_in_place(const char* first, const char* last,
                                                double& value) {
    return parse_decimal(first, last, value);
}

const char* skip_space(const char* p, const char* last) {
    while (p != last && is_space(*p)) {
        ++p;
    }
    return p;
}

AnswerText text_of(const char* first, const char* last) {
    const auto size = static_cast<std::size_t>(last - first);
    return {std::string(first, std::min(size, ANSWER_TEXT_LIMIT)), size > ANSWER_TEXT_LIMIT};
}

// Reads plain numbers (white space first) in place from the get area, up to
// `count` of them, appending each to `values`; stops before anything else.
// The text of the last one goes to `previous`.
std::size_t read_plain_doubles(std::istream& in, std::vector<double>& values, std::size_t count,
                               AnswerText& previous) {
    if (in.rdstate() != std::ios::goodbit) {
        return 0;
    }
    std::streambuf& buffer = *in.rdbuf();
    const char* const first = GetArea::next(buffer);
    const char* const last = GetArea::end(buffer);
    const char* consumed = first;
    const char* last_number = first;  // where the last number read began
    std::size_t read = 0;
    while (read < count) {
        const char* const number = skip_space(consumed, last);
        double value = 0.0;
        // The short path converts the common shape at a fraction of the
        // library's cost; every other plain number is the library's.
        const char* end = parse_short_decimal(number, last, value);
        if (end == nullptr || !is_space(*end)) {
            if (!plain_number_starts(number, last)) {
                break;
            }
            const DecimalResult result = convert_in_place(number, last, value);
            if (!plain_number_ended(result, last)) {
                break;
            }
            end = result.end;
        }
        values.push_back(value);
        last_number = number;
        consumed = end;
        ++read;
    }
    if (read != 0) {
        previous = text_of(last_number, consumed);
    }
    GetArea::consume(buffer, consumed - first);
    return read;
}

// A read that failed on its text: the rest of its word goes into the
// answer, for a message. It is read only when the number did not end with
// the input, which at a terminal would wait for more.
void take_rest_of_failed_word(std::istream& in, Answer& answer) {
    if ((answer.failure == ReadFailure::NotANumber || answer.failure == ReadFailure::OutOfRange) &&
        !in.eof()) {
        take_rest_of_word(in, answer.word);
    }
}

}  // namespace

bool read_unsigned(std::istream& in, std::size_t& value, Answer& answer) {
    extract_unsigned(in, value, answer);
    take_rest_of_failed_word(in, answer);
    return in.good();
}

bool read_whole(std::istream& in, std::size_t& value, Answer& answer) {
    read_unsigned(in, value, answer);
    if (answer.failure != ReadFailure::None || in.eof()) {
        return in.good();
    }
    // The character that ended the digits is in the buffer already.
    const int next = in.rdbuf()->sgetc();
    if (next != ',' && next != '.' && next != 'e' && next != 'E') {
        return true;
    }
    take_rest_of_word(in, answer.word);
    answer.failure = ReadFailure::NotWhole;
    in.setstate(std::ios::failbit);
    return false;
}

bool read_int(std::istream& in, int& value) { return extract_int(in, value); }

std::size_t read_doubles(std::istream& in, std::vector<double>& values, std::size_t count,
                         Answer& answer) {
    answer.failure = ReadFailure::None;
    answer.word = {};
    answer.after_space = false;
    std::size_t read = 0;
    while (read < count) {
        read += read_plain_doubles(in, values, count - read, answer.previous);
        if (read == count) {
            break;
        }
        // The get area ran out, or the next number is not plain.
        double value = 0.0;
        extract_double(in, value, answer);
        if (in.fail()) {
            take_rest_of_failed_word(in, answer);
            break;
        }
        values.push_back(value);
        answer.previous = std::move(answer.word);
        answer.word = {};
        answer.after_space = false;
        ++read;
    }
    return read;
}
