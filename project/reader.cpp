#include "reader.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cstdint>
#include <limits>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "decimal.h"

// The reader takes the characters straight from the stream buffer and applies
// the grammar of the standard library's numeric extraction (libstdc++'s
// num_get in the classic locale) by hand, which is many times faster than the
// extractor's per-character iterator, its string of collected characters and
// strtod. What it consumes, stores and reports is the extractor's:
// - white space (the classic locale's isspace) is skipped first; a stream that
//   is not good, or that ends during the skip, fails and stores nothing;
// - the number's characters are taken as long as the grammar accepts them,
//   then converted; text that is no number stores 0 and fails the stream;
// - reaching the end of the input while reading sets eofbit.
// Nothing is consumed beyond the number, so any later read of the same
// stream, by this reader or by the extractor, continues where this one ended.

namespace {

using Traits = std::char_traits<char>;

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

// Looks at the next character, refilling the buffer if needed. Output to the
// tied stream is flushed before the program may have to wait for input, as
// the extractor's sentry does.
int peek(std::istream& in, std::streambuf& buffer) {
    if (GetArea::next(buffer) == GetArea::end(buffer) && in.tie() != nullptr) {
        in.tie()->flush();
    }
    return buffer.sgetc();
}

// Sets `state` even on a stream whose exceptions() ask for it to throw: after a
// failed read it is the buffer's exception that goes on, if any.
void set_quietly(std::istream& in, std::ios::iostate state) {
    try {
        in.setstate(state);
    } catch (const std::ios_base::failure&) {
    }
}

// Looks at the next character while white space is skipped. A buffer that
// fails to read there fails the stream, as it fails extraction's sentry; the
// read's guard adds badbit.
int peek_in_space(std::istream& in, std::streambuf& buffer) {
    try {
        return peek(in, buffer);
    } catch (const std::ios_base::failure&) {
        set_quietly(in, std::ios::failbit);
        throw;
    }
}

// The sentry of formatted extraction: skips white space and tells whether a
// number may follow. Sets failbit (and eofbit at the end of the input) when not.
bool start_number(std::istream& in) {
    if (!in.good()) {
        in.setstate(std::ios::failbit);
        return false;
    }
    std::streambuf& buffer = *in.rdbuf();
    for (;;) {
        const char* const first = GetArea::next(buffer);
        const char* const last = GetArea::end(buffer);
        const char* p = first;
        while (p != last && is_space(*p)) {
            ++p;
        }
        GetArea::consume(buffer, p - first);
        if (p != last) {
            return true;
        }
        // A buffer without a get area hands out one character at a time.
        const int c = peek_in_space(in, buffer);
        if (Traits::eq_int_type(c, Traits::eof())) {
            in.setstate(std::ios::eofbit | std::ios::failbit);
            return false;
        }
        if (!is_space(Traits::to_char_type(c))) {
            return true;
        }
        buffer.sbumpc();
    }
}

// Where a number's text stands while its characters are taken one by one.
enum class Part { Sign, Integer, Fraction, ExponentSign, Exponent };

// Whether the extractor takes `c` as the next character of a double; moves on
// to the part `c` begins. `Sign` is the start: an optional sign, then digits,
// one point, and after at least one digit an 'e' or 'E' with an optional sign
// and digits.
bool takes_double_char(Part& part, bool& has_digits, char c) {
    switch (part) {
        case Part::Sign:
            part = Part::Integer;
            if (c == '+' || c == '-') {
                return true;
            }
            return takes_double_char(part, has_digits, c);
        case Part::Integer:
        case Part::Fraction:
            if (is_digit(c)) {
                has_digits = true;
                return true;
            }
            if (c == '.' && part == Part::Integer) {
                part = Part::Fraction;
                return true;
            }
            if ((c == 'e' || c == 'E') && has_digits) {
                part = Part::ExponentSign;
                return true;
            }
            return false;
        case Part::ExponentSign:
            part = Part::Exponent;
            return c == '+' || c == '-' || is_digit(c);
        case Part::Exponent:
            return is_digit(c);
    }
    return false;
}

// Whether the extractor takes `c` as the next character of an integer: an
// optional sign, then decimal digits.
bool takes_integer_char(Part& part, char c) {
    if (part == Part::Sign) {
        part = Part::Integer;
        if (c == '+' || c == '-') {
            return true;
        }
    }
    return is_digit(c);
}

// Takes the characters of a number one at a time from the buffer, as long as
// `takes` accepts them, and returns them. Sets `at_end` when the input ended.
template <class Takes>
std::string take_number_text(std::istream& in, Takes takes, bool& at_end) {
    std::streambuf& buffer = *in.rdbuf();
    std::string text;
    for (;;) {
        const int c = peek(in, buffer);
        if (Traits::eq_int_type(c, Traits::eof())) {
            at_end = true;
            return text;
        }
        if (!takes(Traits::to_char_type(c))) {
            return text;
        }
        text += Traits::to_char_type(c);
        buffer.sbumpc();
    }
}

// Keeps for a message the word in which a number failed: the characters the
// number took and the rest up to white space. The rest is read only when the
// number did not end with the input, which at a terminal would wait for more.
void keep_failed_word(std::istream& in, std::string_view taken, bool at_end, FailedAnswer& answer) {
    answer.text = taken.substr(0, ANSWER_TEXT_LIMIT);
    answer.cut = taken.size() > ANSWER_TEXT_LIMIT;
    std::streambuf& buffer = *in.rdbuf();
    while (!at_end && !answer.cut) {
        const int c = buffer.sgetc();
        if (Traits::eq_int_type(c, Traits::eof()) || is_space(Traits::to_char_type(c))) {
            return;
        }
        if (answer.text.size() == ANSWER_TEXT_LIMIT) {
            answer.cut = true;
            return;
        }
        answer.text += Traits::to_char_type(c);
        buffer.sbumpc();
    }
}

// A read that found no word, the input having ended or failed before it.
void keep_no_word(FailedAnswer* answer) {
    if (answer != nullptr) {
        *answer = {};
    }
}

// The power of ten of the leading digit of a decimal text that is not zero,
// such as 2 for "-0123.4" and -3 for "0.0012e0"; exponents far beyond any
// double's range are saturated.
std::int64_t decimal_magnitude(std::string_view text) {
    const std::size_t exponent_at = std::min(text.find_first_of("eE"), text.size());
    const std::string_view mantissa = text.substr(0, exponent_at);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t leading = mantissa.find_first_of("123456789");
    std::int64_t magnitude = leading < point ? static_cast<std::int64_t>(point - leading - 1)
                                             : -static_cast<std::int64_t>(leading - point);
    if (exponent_at < text.size()) {
        std::string_view exponent_text = text.substr(exponent_at + 1);
        const bool negative = !exponent_text.empty() && exponent_text.front() == '-';
        constexpr std::int64_t LIMIT = 100000000000000000;  // 10^17: no overflow below
        std::int64_t exponent = 0;
        for (const char c : exponent_text) {
            if (is_digit(c) && exponent < LIMIT) {
                exponent = exponent * 10 + (c - '0');
            }
        }
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude;
}

// Converts the text the extractor collected for a double, as the extractor
// does with strtod: text that is no number gives 0 and fails, a magnitude
// beyond the largest double gives the largest double of the sign and fails, a
// magnitude below the smallest gives 0 of the sign.
std::ios::iostate convert_double(std::string_view text, double& value) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);  // the conversion takes no plus sign
    }
    double converted = 0.0;
    const auto [end, error] =
        parse_decimal(digits.data(), digits.data() + digits.size(), converted);
    if (error == std::errc::invalid_argument || end != digits.data() + digits.size()) {
        value = 0.0;
        return std::ios::failbit;
    }
    if (error == std::errc::result_out_of_range) {
        const bool negative = digits.front() == '-';
        if (decimal_magnitude(digits) >= 0) {
            value = negative ? -DBL_MAX : DBL_MAX;
            return std::ios::failbit;
        }
        value = negative ? -0.0 : 0.0;
        return std::ios::goodbit;
    }
    value = converted;
    return std::ios::goodbit;
}

// Reads a double the slow way, one character at a time.
void read_double_text(std::istream& in, double& value, FailedAnswer* answer) {
    Part part = Part::Sign;
    bool has_digits = false;
    bool at_end = false;
    const std::string text = take_number_text(
        in, [&](char c) { return takes_double_char(part, has_digits, c); }, at_end);
    std::ios::iostate state = convert_double(text, value);
    if (state != std::ios::goodbit && answer != nullptr) {
        keep_failed_word(in, text, at_end, *answer);
    }
    if (at_end) {
        state |= std::ios::eofbit;
    }
    in.setstate(state);
}

// An integer as the extractor reads it, before it is stored.
struct IntegerText {
    std::uint64_t magnitude = 0;
    bool negative = false;
    bool overflow = false;
    std::ios::iostate state = std::ios::goodbit;
};

// Reads an integer as the extractor does: an optional sign and any number of
// digits; a magnitude beyond `largest` (or, after a minus sign, beyond
// `largest_negated`) is an overflow, and no digits at all a failure.
IntegerText read_integer_text(std::istream& in, std::uint64_t largest,
                              std::uint64_t largest_negated, FailedAnswer* answer) {
    Part part = Part::Sign;
    bool at_end = false;
    const std::string text = take_number_text(
        in, [&](char c) { return takes_integer_char(part, c); }, at_end);
    IntegerText result;
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        result.negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    const std::uint64_t limit = result.negative ? largest_negated : largest;
    for (const char c : digits) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (result.magnitude > (limit - digit) / 10) {
            result.overflow = true;
        } else {
            result.magnitude = result.magnitude * 10 + digit;
        }
    }
    if (digits.empty() || result.overflow) {
        result.state = std::ios::failbit;
        if (answer != nullptr) {
            keep_failed_word(in, text, at_end, *answer);
        }
    }
    if (at_end) {
        result.state |= std::ios::eofbit;
    }
    return result;
}

// The slot of a stream's iword that keeps why its buffer failed to read.
int read_error_slot() {
    static const int slot = std::ios_base::xalloc();
    return slot;
}

// Every read goes through here, a read of many values as well as one of a
// single value. A stream buffer that fails to read throws; the read then ends
// as extraction ends it: badbit is set and the buffer's exception goes on
// only when the stream asks for exceptions on badbit. The errno it carries is
// kept, EIO standing in for an exception without one (before GCC 11 none
// carried it).
template <class Read>
bool guard_read(std::istream& in, Read read) {
    try {
        return read();
    } catch (const std::ios_base::failure& failure) {
        const std::error_code code = failure.code();
        const bool has_errno = code.value() != 0 && (code.category() == std::generic_category() ||
                                                     code.category() == std::system_category());
        in.iword(read_error_slot()) = has_errno ? code.value() : EIO;
        set_quietly(in, std::ios::badbit);
        if ((in.exceptions() & std::ios::badbit) != 0) {
            throw;
        }
        return false;
    }
}

bool unsigned_from(std::istream& in, std::size_t& value, FailedAnswer* answer) {
    if (!start_number(in)) {
        keep_no_word(answer);
        return false;
    }
    constexpr std::uint64_t LARGEST = std::numeric_limits<std::size_t>::max();
    const IntegerText text = read_integer_text(in, LARGEST, LARGEST, answer);
    if (text.state & std::ios::failbit) {
        value = text.overflow ? LARGEST : 0;
    } else {
        // A minus sign negates modulo 2^N for the N bits of size_t, as the
        // extractor does; the magnitude is at most the largest size_t.
        const auto magnitude = static_cast<std::size_t>(text.magnitude);
        value = text.negative ? std::size_t{0} - magnitude : magnitude;
    }
    in.setstate(text.state);
    return in.good();
}

bool int_from(std::istream& in, int& value) {
    if (!start_number(in)) {
        return false;
    }
    // The extractor reads a long and clamps it to the range of int.
    constexpr std::uint64_t LONG_LARGEST = std::numeric_limits<long>::max();
    const IntegerText text = read_integer_text(in, LONG_LARGEST, LONG_LARGEST + 1, nullptr);
    std::ios::iostate state = text.state;
    if (text.overflow) {
        value = text.negative ? INT_MIN : INT_MAX;
    } else if (state & std::ios::failbit) {
        value = 0;
    } else if (text.negative ? text.magnitude > std::uint64_t{INT_MAX} + 1
                             : text.magnitude > std::uint64_t{INT_MAX}) {
        value = text.negative ? INT_MIN : INT_MAX;
        state |= std::ios::failbit;
    } else {
        value = text.negative ? static_cast<int>(-static_cast<std::int64_t>(text.magnitude))
                              : static_cast<int>(text.magnitude);
    }
    in.setstate(state);
    return in.good();
}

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
// below then calls: fast_float's entry point is too large for the compiler
// to inline on its own.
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
// `count` of them, handing each to `store`; stops before anything else.
template <class Store>
std::size_t read_plain_doubles(std::istream& in, std::size_t count, Store store) {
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
        // Nearly every number has the short shape and ends in white space
        // inside the get area: the extractor takes exactly its characters,
        // and the short path converts them at a fraction of the library's
        // cost. Everything else is the library's.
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
        store(value);
        consumed = end;
        ++read;
    }
    GetArea::consume(buffer, consumed - first);
    return read;
}

bool read_plain_double(std::istream& in, double& value) {
    return read_plain_doubles(in, 1, [&](double converted) { value = converted; }) == 1;
}

bool double_from(std::istream& in, double& value, FailedAnswer* answer) {
    // The common case: white space and a plain number that ends inside the
    // get area, read in place; again once the skip of white space has
    // refilled an empty get area. Other numbers, and those that may go on
    // beyond the get area, are read one character at a time.
    if (read_plain_double(in, value)) {
        return true;
    }
    if (!start_number(in)) {
        keep_no_word(answer);
        return false;
    }
    if (read_plain_double(in, value)) {
        return true;
    }
    read_double_text(in, value, answer);
    return in.good();
}

std::size_t doubles_from(std::istream& in, std::vector<double>& values, std::size_t count,
                         double& failed, FailedAnswer* answer) {
    std::size_t read = 0;
    while (read < count) {
        read +=
            read_plain_doubles(in, count - read, [&](double value) { values.push_back(value); });
        if (read == count) {
            break;
        }
        // The get area ran out, or the next number is not plain.
        double value = failed;
        double_from(in, value, answer);
        if (in.fail()) {
            failed = value;
            break;
        }
        values.push_back(value);
        ++read;
    }
    return read;
}

}  // namespace

bool read_unsigned(std::istream& in, std::size_t& value) {
    return guard_read(in, [&] { return unsigned_from(in, value, nullptr); });
}

bool read_unsigned(std::istream& in, std::size_t& value, FailedAnswer& answer) {
    return guard_read(in, [&] { return unsigned_from(in, value, &answer); });
}

bool read_int(std::istream& in, int& value) {
    return guard_read(in, [&] { return int_from(in, value); });
}

bool read_double(std::istream& in, double& value) {
    return guard_read(in, [&] { return double_from(in, value, nullptr); });
}

bool read_double(std::istream& in, double& value, FailedAnswer& answer) {
    return guard_read(in, [&] { return double_from(in, value, &answer); });
}

// A read that throws part of the way keeps the values read before it.
std::size_t read_doubles(std::istream& in, std::vector<double>& values, std::size_t count,
                         double& failed, FailedAnswer& answer) {
    const std::size_t before = values.size();
    guard_read(in, [&] { return doubles_from(in, values, count, failed, &answer) == count; });
    return values.size() - before;
}

std::size_t read_doubles(std::istream& in, std::vector<double>& values, std::size_t count) {
    const std::size_t before = values.size();
    double failed = 0.0;
    guard_read(in, [&] { return doubles_from(in, values, count, failed, nullptr) == count; });
    return values.size() - before;
}

std::error_code read_error(std::istream& in) {
    const long kept = in.iword(read_error_slot());
    return {kept != 0 ? static_cast<int>(kept) : EIO, std::generic_category()};
}

void check_read(std::istream& in) {
    if (in.bad()) {
        throw ReadError(read_error(in));
    }
}
