#include "number_grammar.h"

#include <array>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cstdint>
#include <limits>
#include <streambuf>
#include <string>

#include "decimal.h"

namespace {

using Traits = std::char_traits<char>;

// The significant digits of a double kept for its conversion. Every decimal
// that lies halfway between two doubles, and so decides a rounding, has at
// most 767 significant digits: two texts that agree in more than that and
// are both above the digits they share round alike.
constexpr int KEPT_DIGITS = 800;

// A decimal exponent is taken up to here and saturates beyond: no double
// lies within 10^17 orders of magnitude of it.
constexpr std::int64_t EXPONENT_LIMIT = 100000000000000000;

// Where a number's text stands while its characters are taken one by one.
enum class Part { Sign, Integer, Fraction, ExponentSign, Exponent };

// A double's text as the grammar takes it: an optional sign, then digits,
// one point, and after at least one digit an 'e' or 'E' with an optional sign
// and digits. What the conversion needs of it is kept as it comes: the
// value is digits * 10^(scale + exponent), nonzero digits beyond those kept
// making it a little more.
struct DoubleText {
    Part part = Part::Sign;
    bool negative = false;
    bool has_digits = false;
    bool exponent_negative = false;
    bool has_exponent_digits = false;
    bool sticky = false;
    int kept = 0;
    std::int64_t scale = 0;
    std::int64_t exponent = 0;
    // On the heap: this is the read of numbers that the fast loop left, and
    // its frame stays small enough for the smallest stacks.
    std::string digits;

    void add_digit(char c) {
        const bool fraction = part == Part::Fraction;
        if (kept == 0 && c == '0') {
            scale -= fraction ? 1 : 0;
        } else if (kept < KEPT_DIGITS) {
            digits += c;
            ++kept;
            scale -= fraction ? 1 : 0;
        } else {
            scale += fraction ? 0 : 1;
            sticky = sticky || c != '0';
        }
    }

    void add_exponent_digit(char c) {
        has_exponent_digits = true;
        if (exponent < EXPONENT_LIMIT) {
            exponent = exponent * 10 + (c - '0');
        }
    }

    // Whether the extractor takes `c` as the next character.
    bool take(char c) {
        switch (part) {
            case Part::Sign:
                part = Part::Integer;
                if (c == '+' || c == '-') {
                    negative = c == '-';
                    return true;
                }
                return take(c);
            case Part::Integer:
            case Part::Fraction:
                if (is_digit(c)) {
                    has_digits = true;
                    add_digit(c);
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
                if (c == '+' || c == '-') {
                    exponent_negative = c == '-';
                    return true;
                }
                return take(c);
            case Part::Exponent:
                if (is_digit(c)) {
                    add_exponent_digit(c);
                    return true;
                }
                return false;
        }
        return false;
    }

    // Converts as the extractor does with strtod: text that is no number
    // gives 0, a magnitude beyond the largest double the largest of the sign,
    // a magnitude below the smallest subnormal 0 of the sign.
    ReadFailure convert(double& value) const {
        const bool exponent_begun = part == Part::ExponentSign || part == Part::Exponent;
        if (!has_digits || (exponent_begun && !has_exponent_digits)) {
            value = 0.0;
            return ReadFailure::NotANumber;
        }
        const double zero = negative ? -0.0 : 0.0;
        if (kept == 0) {
            value = zero;
            return ReadFailure::None;
        }
        // The digits kept, a 1 standing for the nonzero digits beyond them.
        std::string text = digits;
        std::int64_t power = scale + (exponent_negative ? -exponent : exponent);
        if (sticky) {
            text += '1';
            --power;
        }
        // Of the leading digit.
        const std::int64_t magnitude = power + static_cast<std::int64_t>(text.size()) - 1;
        if (magnitude > DBL_MAX_10_EXP) {
            value = negative ? -DBL_MAX : DBL_MAX;
            return ReadFailure::OutOfRange;
        }
        if (magnitude < DBL_MIN_10_EXP - DBL_DIG - 10) {
            value = zero;
            return ReadFailure::None;
        }
        std::array<char, 24> exponent_text{};
        char* const exponent_first = exponent_text.data();
        char* const exponent_last =
            std::to_chars(exponent_first, exponent_first + exponent_text.size(), power).ptr;
        text += 'e';
        text.append(exponent_first, exponent_last);
        double converted = 0.0;
        const DecimalResult result =
            parse_decimal(text.data(), text.data() + text.size(), converted);
        if (result.error == std::errc::result_out_of_range) {
            if (magnitude >= 0) {
                value = negative ? -DBL_MAX : DBL_MAX;
                return ReadFailure::OutOfRange;
            }
            converted = 0.0;
        }
        value = negative ? -converted : converted;
        return ReadFailure::None;
    }
};

// An integer's text as the extractor takes it: an optional sign and any
// number of digits. A magnitude beyond `largest` (or, after a minus sign,
// beyond `largest_negated`) is an overflow, and no digits at all a failure.
struct IntegerText {
    std::uint64_t largest;
    std::uint64_t largest_negated;
    Part part = Part::Sign;
    bool negative = false;
    bool has_digits = false;
    bool overflow = false;
    std::uint64_t magnitude = 0;

    bool take(char c) {
        if (part == Part::Sign) {
            part = Part::Integer;
            if (c == '+' || c == '-') {
                negative = c == '-';
                return true;
            }
        }
        if (!is_digit(c)) {
            return false;
        }
        has_digits = true;
        const std::uint64_t limit = negative ? largest_negated : largest;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (magnitude > (limit - digit) / 10) {
            overflow = true;
        } else {
            magnitude = magnitude * 10 + digit;
        }
        return true;
    }
};

// The state one read builds up; set on the stream only at its end.
struct Reading {
    std::istream& in;
    Answer& answer;
    std::streambuf* buffer = nullptr;  // once the stream is known to be good
    std::ios::iostate state = std::ios::goodbit;

    void fail_with(ReadFailure failure) {
        state |= std::ios::failbit;
        answer.failure = failure;
    }

    void keep(char c) {
        AnswerText& word = answer.word;
        if (word.text.size() < ANSWER_TEXT_LIMIT) {
            word.text += c;
        } else {
            word.cut = true;
        }
    }

    // The sentry of formatted extraction: skips white space and tells whether
    // a number may follow. Output to the tied stream is flushed first, as
    // the program may then wait for input.
    bool start() {
        if (!in.good()) {
            fail_with(in.eof() ? ReadFailure::InputEnded : ReadFailure::EarlierFailure);
            return false;
        }
        buffer = in.rdbuf();
        if (in.tie() != nullptr) {
            in.tie()->flush();
        }
        for (;;) {
            const int c = buffer->sgetc();
            if (Traits::eq_int_type(c, Traits::eof())) {
                state |= std::ios::eofbit;
                fail_with(ReadFailure::InputEnded);
                return false;
            }
            if (!is_space(Traits::to_char_type(c))) {
                return true;
            }
            buffer->sbumpc();
        }
    }

    // Takes the characters of a number one at a time as long as `text`
    // accepts them.
    template <class Text>
    void take(Text& text) {
        for (;;) {
            const int c = buffer->sgetc();
            if (Traits::eq_int_type(c, Traits::eof())) {
                state |= std::ios::eofbit;
                return;
            }
            if (!text.take(Traits::to_char_type(c))) {
                return;
            }
            keep(Traits::to_char_type(c));
            buffer->sbumpc();
        }
    }
};

// Runs one read: `body` reads into `reading` and stores the value; the state
// bits are set once the buffer is done with.
template <class Body>
bool run_read(std::istream& in, Answer& answer, Body body) {
    answer.failure = ReadFailure::None;
    answer.word = {};
    Reading reading{in, answer};
    if (reading.start()) {
        body(reading);
    }
    in.setstate(reading.state);
    return in.good();
}

}  // namespace

bool extract_double(std::istream& in, double& value, Answer& answer) {
    return run_read(in, answer, [&](Reading& reading) {
        DoubleText text;
        reading.take(text);
        const ReadFailure failure = text.convert(value);
        if (failure != ReadFailure::None) {
            reading.fail_with(failure);
        }
    });
}

bool extract_unsigned(std::istream& in, std::size_t& value, Answer& answer) {
    return run_read(in, answer, [&](Reading& reading) {
        constexpr std::uint64_t LARGEST = std::numeric_limits<std::size_t>::max();
        IntegerText text{LARGEST, LARGEST};
        reading.take(text);
        if (!text.has_digits || text.overflow) {
            value = text.overflow ? LARGEST : 0;
            reading.fail_with(text.overflow ? ReadFailure::OutOfRange : ReadFailure::NotANumber);
            return;
        }
        // A minus sign negates modulo 2^N for the N bits of size_t, as the
        // extractor does; the magnitude is at most the largest size_t.
        const auto magnitude = static_cast<std::size_t>(text.magnitude);
        value = text.negative ? std::size_t{0} - magnitude : magnitude;
    });
}

bool extract_int(std::istream& in, int& value) {
    Answer answer;
    return run_read(in, answer, [&](Reading& reading) {
        // The extractor reads a long and clamps it to the range of int.
        constexpr std::uint64_t LONG_LARGEST = std::numeric_limits<long>::max();
        IntegerText text{LONG_LARGEST, LONG_LARGEST + 1};
        reading.take(text);
        const std::uint64_t int_limit =
            text.negative ? std::uint64_t{INT_MAX} + 1 : std::uint64_t{INT_MAX};
        if (!text.has_digits) {
            value = 0;
            reading.fail_with(ReadFailure::NotANumber);
        } else if (text.overflow || text.magnitude > int_limit) {
            value = text.negative ? INT_MIN : INT_MAX;
            reading.fail_with(ReadFailure::OutOfRange);
        } else {
            value = text.negative ? static_cast<int>(-static_cast<std::int64_t>(text.magnitude))
                                  : static_cast<int>(text.magnitude);
        }
    });
}

void take_rest_of_word(std::istream& in, AnswerText& word) {
    std::streambuf* const buffer = in.rdbuf();
    while (buffer != nullptr) {
        const int c = buffer->sgetc();
        if (Traits::eq_int_type(c, Traits::eof()) || is_space(Traits::to_char_type(c))) {
            return;
        }
        if (word.text.size() < ANSWER_TEXT_LIMIT) {
            word.text += Traits::to_char_type(c);
        } else {
            word.cut = true;
        }
        buffer->sbumpc();
    }
}
