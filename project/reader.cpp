#include "reader.h"

#include <climits>
#include <cstddef>
#include <streambuf>
#include <system_error>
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

// Whether parse_decimal reads exactly what the extractor takes from the text
// at `number`, a whole word: it does unless the text starts with a plus sign
// or with something other than a digit or a point (parse_decimal would take
// "inf" and "nan"), is out of range, or is followed by anything but white
// space (an 'e' that parse_decimal left, which the extractor takes and fails
// on, or more of the word, which the grammar's path refuses). A number that
// ends at the end of the get area may go on beyond it.
bool plain_number_starts(const char* number, const char* last) {
    const char* const digits = number != last && *number == '-' ? number + 1 : number;
    return digits != last && (is_digit(*digits) || *digits == '.');
}

bool plain_number_ended(DecimalResult result, const char* last) {
    return result.error == std::errc{} && result.end != last && is_space(*result.end);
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

// Reads plain numbers (white space first) in place from the get area, up to
// `count` of them, appending each to `values`; stops before anything else.
std::size_t read_plain_doubles(std::istream& in, std::vector<double>& values, std::size_t count) {
    if (in.rdstate() != std::ios::goodbit) {
        return 0;
    }
    std::streambuf& buffer = *in.rdbuf();
    const char* const first = GetArea::next(buffer);
    const char* const last = GetArea::end(buffer);
    const char* consumed = first;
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
        consumed = end;
        ++read;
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

// A number read whose word goes on without white space: it is refused as
// that whole word, taken to its end, rather than left to be the next answer.
// Whatever ended the number is in the buffer already, unless the input ended.
bool refused_as_running_on(std::istream& in, Answer& answer) {
    if (answer.failure != ReadFailure::None || !in.good()) {
        return false;
    }
    const int next = in.rdbuf()->sgetc();
    if (std::char_traits<char>::eq_int_type(next, std::char_traits<char>::eof()) ||
        is_space(std::char_traits<char>::to_char_type(next))) {
        return false;
    }
    answer.ran_into = std::char_traits<char>::to_char_type(next);
    answer.failure = ReadFailure::RunsOn;
    take_rest_of_word(in, answer.word);
    in.setstate(std::ios::failbit);
    return true;
}

}  // namespace

bool read_unsigned(std::istream& in, std::size_t& value, Answer& answer) {
    extract_unsigned(in, value, answer);
    take_rest_of_failed_word(in, answer);
    return in.good();
}

bool read_whole(std::istream& in, std::size_t& value, Answer& answer) {
    read_unsigned(in, value, answer);
    refused_as_running_on(in, answer);
    return in.good();
}

bool read_int(std::istream& in, int& value) { return extract_int(in, value); }

std::size_t read_doubles(std::istream& in, std::vector<double>& values, std::size_t count,
                         Answer& answer) {
    answer.failure = ReadFailure::None;
    answer.word = {};
    std::size_t read = 0;
    while (read < count) {
        read += read_plain_doubles(in, values, count - read);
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
        if (refused_as_running_on(in, answer)) {
            break;
        }
        values.push_back(value);
        ++read;
    }
    return read;
}
