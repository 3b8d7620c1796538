#include "reader.h"

#include "reference_extraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "console.h"
#include "cxx20_shim.h"
#include "input_buffer.h"

namespace {

using Traits = std::char_traits<char>;

// Hands out a text in pieces of 1 to 7 characters, so that numbers run over
// the end of the get area.
class ChunkedBuffer : public std::streambuf {
public:
    ChunkedBuffer(std::string text, std::uint64_t seed) : text_(std::move(text)), random_(seed) {
        setg(text_.data(), text_.data(), text_.data());
    }
    std::size_t remaining() const {
        return text_.size() - static_cast<std::size_t>(gptr() - text_.data());
    }

protected:
    int_type underflow() override {
        char* const position = gptr();
        char* const end = text_.data() + text_.size();
        if (position == end) {
            return Traits::eof();
        }
        const std::size_t piece = std::min<std::size_t>(1 + random_() % 7, end - position);
        setg(text_.data(), position, position + piece);
        return Traits::to_int_type(*position);
    }

private:
    std::string text_;
    std::mt19937_64 random_;
};

// Has no get area at all: every character goes through underflow and uflow.
class UnbufferedBuffer : public std::streambuf {
public:
    explicit UnbufferedBuffer(std::string text) : text_(std::move(text)) {}
    std::size_t remaining() const { return text_.size() - position_; }

protected:
    int_type underflow() override {
        return position_ < text_.size() ? Traits::to_int_type(text_[position_]) : Traits::eof();
    }
    int_type uflow() override {
        return position_ < text_.size() ? Traits::to_int_type(text_[position_++]) : Traits::eof();
    }

private:
    std::string text_;
    std::size_t position_ = 0;
};

struct StringBuffer : std::stringbuf {
    explicit StringBuffer(const std::string& text) : std::stringbuf(text, std::ios::in) {}
    std::size_t remaining() { return static_cast<std::size_t>(in_avail() < 0 ? 0 : in_avail()); }
};

enum class Kind { Unsigned, Double, Int };

// What one read did: the value afterwards (as bits), the state, and how much
// was left to read.
struct Outcome {
    std::uint64_t value;
    std::ios::iostate state;
    std::size_t remaining;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << "{value bits " << std::hex << o.value << std::dec << ", state " << o.state
               << ", remaining " << o.remaining << "}";
}

// Values start as a pattern no read produces, so that "left unchanged" shows.
constexpr std::uint64_t UNTOUCHED = 0x5a5a5a5a5a5a5a5a;

template <class Read>
std::uint64_t read_bits(Kind kind, Read read) {
    switch (kind) {
        case Kind::Unsigned: {
            auto v = static_cast<std::size_t>(UNTOUCHED);
            read(v);
            return v;
        }
        case Kind::Double: {
            double v = histogram::bit_cast<double>(UNTOUCHED);
            read(v);
            return histogram::bit_cast<std::uint64_t>(v);
        }
        case Kind::Int: {
            int v = static_cast<int>(UNTOUCHED & 0x7fffffff);
            read(v);
            return static_cast<std::uint64_t>(static_cast<std::uint32_t>(v));
        }
    }
    return 0;
}

std::vector<Outcome> extract_reference(const std::string& text, const std::vector<Kind>& kinds) {
    std::istringstream in(text);
    std::vector<Outcome> outcomes;
    for (const Kind kind : kinds) {
        const std::uint64_t bits = read_bits(kind, [&](auto& v) { reference_read(in, v); });
        outcomes.push_back(
            {bits, in.rdstate(),
             static_cast<std::size_t>(in.rdbuf()->in_avail() < 0 ? 0 : in.rdbuf()->in_avail())});
    }
    return outcomes;
}

// The grammar's reads, one at a time.
template <class Buffer>
std::vector<Outcome> extract_with(Buffer& buffer, const std::vector<Kind>& kinds) {
    std::istream in(&buffer);
    std::vector<Outcome> outcomes;
    for (const Kind kind : kinds) {
        bool good = false;
        Answer answer;
        const std::uint64_t bits = read_bits(kind, [&](auto& v) {
            using T = std::remove_reference_t<decltype(v)>;
            if constexpr (std::is_same_v<T, double>) {
                good = extract_double(in, v, answer);
            } else if constexpr (std::is_same_v<T, int>) {
                good = extract_int(in, v);
            } else {
                good = extract_unsigned(in, v, answer);
            }
        });
        EXPECT_EQ(good, in.good());
        outcomes.push_back({bits, in.rdstate(), buffer.remaining()});
    }
    return outcomes;
}

std::string digits_of(std::mt19937_64& random, std::size_t count) {
    std::string digits;
    for (std::size_t i = 0; i < count; ++i) {
        digits += static_cast<char>('0' + random() % 10);
    }
    return digits;
}

// Pieces that random inputs are made of: parts of numbers, things that end
// them, white space of every kind, whole numbers at the edges of range, and
// numbers longer than the digits the grammar keeps.
std::string random_piece(std::mt19937_64& random) {
    static const char* const PIECES[] = {
        "0",
        "1",
        "7",
        "9",
        "00",
        "000123",
        "-",
        "+",
        ".",
        "e",
        "E",
        "e+",
        "e-",
        "E-5",
        ",",
        "x",
        "0x1A",
        "inf",
        "nan",
        "infinity",
        "a",
        "i",
        "n",
        " ",
        "\t",
        "\n",
        "\v",
        "\f",
        "\r",
        "  \n ",
        "1e400",
        "-1e400",
        "1e-400",
        "-1e-400",
        "2.4703282292062327e-324",
        "4.9e-324",
        "1.7976931348623158e308",
        "1.7976931348623159e308",
        "18446744073709551615",
        "18446744073709551616",
        "-18446744073709551615",
        "99999999999999999999999",
        "2147483647",
        "2147483648",
        "-2147483648",
        "-2147483649",
        "9223372036854775807",
        "9223372036854775808",
        "-9223372036854775808",
        "-9223372036854775809",
        "1e99999999999999999999999",
        "1e-99999999999999999999999",
        "0.000000000000000000000000000000000001e-300",
        "5.",
        ".5",
        "1.e5",
        "+.5e-3",
        "--1",
        "+-1",
        "1..2",
        "1e5e5",
        "1e5.5",
        "123456789012345678901234567890",
        // At the edges of the short shape the reader converts by itself.
        "-0.000",
        "-0",
        "-.5",
        "9999999.9999999",
        "1234567.12345678",
        "12345678.5",
        "0.12345678",
        "-0.123456789",
    };
    const std::size_t choice = random() % 28;
    if (choice == 0) {
        return std::string(1 + random() % 400, static_cast<char>('0' + random() % 10));
    }
    if (choice == 1) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", histogram::bit_cast<double>(random()));
        return text;
    }
    if (choice == 2) {
        char text[40];
        std::snprintf(text, sizeof text, "%.*e", static_cast<int>(random() % 20),
                      std::uniform_real_distribution<double>(-1e6, 1e6)(random));
        return text;
    }
    if (choice == 3) {
        // Beyond the digits kept, with the point and the exponent anywhere.
        std::string number = digits_of(random, 700 + random() % 300);
        number.insert(random() % number.size(), ".");
        return number + "e" + std::to_string(static_cast<int>(random() % 1400) - 700);
    }
    if (choice == 4) {
        return std::string(random() % 2000, '0') + (random() % 2 ? "." : "") +
               std::string(random() % 2000, '0') + digits_of(random, 1 + random() % 30);
    }
    return PIECES[random() % std::size(PIECES)];
}

std::string random_text(std::mt19937_64& random, std::size_t pieces) {
    std::string text;
    for (std::size_t i = 0; i < pieces; ++i) {
        text += random_piece(random);
        if (random() % 3 == 0) {
            text += " \n\t"[random() % 3];
        }
    }
    return text;
}

// The grammar reads as libstdc++'s extraction does, whatever buffer the
// text comes through.
TEST(Grammar, ReadsAsStreamExtractionDoesOnRandomInputs) {
    if (!EXTRACTION_IS_REFERENCE) {
        GTEST_SKIP() << "this standard library's extraction reads some texts otherwise, so the "
                        "grammar has no reference here but the fixed cases";
    }
    std::mt19937_64 random(20261230);
    for (int round = 0; round < 40000 / HISTOGRAM_TEST_RANDOM_ROUNDS_DIVISOR; ++round) {
        const std::string text = random_text(random, random() % 12);
        std::vector<Kind> kinds(1 + random() % 6);
        for (Kind& kind : kinds) {
            kind = static_cast<Kind>(random() % 3);
        }
        const std::vector<Outcome> expected = extract_reference(text, kinds);

        StringBuffer whole(text);
        ChunkedBuffer chunked(text, random());
        UnbufferedBuffer unbuffered(text);
        ASSERT_EQ(extract_with(whole, kinds), expected) << "text '" << text << "'";
        ASSERT_EQ(extract_with(chunked, kinds), expected) << "text in pieces '" << text << "'";
        ASSERT_EQ(extract_with(unbuffered, kinds), expected) << "text unbuffered '" << text << "'";
    }
}

constexpr std::uint64_t bits(double x) { return histogram::bit_cast<std::uint64_t>(x); }

constexpr std::ios::iostate GOOD = std::ios::goodbit;
constexpr std::ios::iostate FAIL = std::ios::failbit;
constexpr std::ios::iostate END = std::ios::eofbit;

// One read and what it must give: the value as bits, the state afterwards and
// the characters left to read.
struct Read {
    Kind kind;
    Outcome outcome;
};

struct FixedCase {
    std::string text;
    std::vector<Read> reads;
};

const std::string MANY_ZEROS(100000, '0');
const std::string MANY_NINES(100000, '9');

// The grammar, written out: what libstdc++'s extraction gives, which every
// platform's reader must give too.
const FixedCase FIXED_CASES[] = {
    {"12 13", {{Kind::Unsigned, {12, GOOD, 3}}, {Kind::Unsigned, {13, END, 0}}}},
    {" \n\t42x", {{Kind::Double, {bits(42), GOOD, 1}}, {Kind::Double, {bits(0), FAIL, 1}}}},
    {"", {{Kind::Double, {UNTOUCHED, FAIL | END, 0}}}},
    {"1,5", {{Kind::Double, {bits(1), GOOD, 2}}, {Kind::Double, {bits(0), FAIL, 2}}}},
    {"1..2", {{Kind::Double, {bits(1), GOOD, 2}}, {Kind::Double, {bits(0.2), END, 0}}}},
    {"+.5e-3", {{Kind::Double, {bits(0.0005), END, 0}}}},
    {"1e5e5", {{Kind::Double, {bits(1e5), GOOD, 2}}}},
    {"1e5.5", {{Kind::Double, {bits(1e5), GOOD, 2}}}},
    {"123456789012345678901234567890", {{Kind::Double, {bits(1.2345678901234568e29), END, 0}}}},
    // Text the extractor takes and then fails on stores 0.
    {"1e", {{Kind::Double, {bits(0), FAIL | END, 0}}}},
    {"1e+ 5", {{Kind::Double, {bits(0), FAIL, 2}}}},
    {".", {{Kind::Double, {bits(0), FAIL | END, 0}}}},
    {"+-1", {{Kind::Double, {bits(0), FAIL, 2}}}},
    // No hexadecimal, infinity or not-a-number spellings.
    {"0x1A", {{Kind::Double, {bits(0), GOOD, 3}}}},
    {"inf", {{Kind::Double, {bits(0), FAIL, 3}}}},
    {"-nan", {{Kind::Double, {bits(0), FAIL, 3}}}},
    // Beyond the largest double: the largest of the sign, failed; below the
    // smallest subnormal: 0 of the sign, read.
    {"1e400 2", {{Kind::Double, {bits(DBL_MAX), FAIL, 2}}}},
    {"-1e400", {{Kind::Double, {bits(-DBL_MAX), FAIL | END, 0}}}},
    {"1.7976931348623158e308", {{Kind::Double, {bits(DBL_MAX), END, 0}}}},
    {"1.7976931348623159e308", {{Kind::Double, {bits(DBL_MAX), FAIL | END, 0}}}},
    {"1e-400 7", {{Kind::Double, {bits(0), GOOD, 2}}}},
    {"-1e-400", {{Kind::Double, {bits(-0.0), END, 0}}}},
    {"2.4703282292062327e-324", {{Kind::Double, {bits(0), END, 0}}}},
    {"2.4703282292062328e-324", {{Kind::Double, {1, END, 0}}}},
    {"1e-99999999999999999999999", {{Kind::Double, {bits(0), END, 0}}}},
    // Long texts: leading zeros however many, digits far beyond those that
    // decide the rounding, which still count for the magnitude.
    {MANY_ZEROS + "1.5 ", {{Kind::Double, {bits(1.5), GOOD, 1}}}},
    {"-0." + MANY_ZEROS + "25e100002", {{Kind::Double, {bits(-25.0), END, 0}}}},
    {"1" + MANY_ZEROS + "e-100000", {{Kind::Double, {bits(1.0), END, 0}}}},
    {"0." + MANY_NINES, {{Kind::Double, {bits(1.0), END, 0}}}},
    {MANY_NINES + "e-100300", {{Kind::Double, {bits(1e-300), END, 0}}}},
    {"1" + MANY_ZEROS, {{Kind::Double, {bits(DBL_MAX), FAIL | END, 0}}}},
    {"0." + MANY_ZEROS + "1", {{Kind::Double, {bits(0), END, 0}}}},
    {MANY_ZEROS + " 7", {{Kind::Unsigned, {0, GOOD, 2}}, {Kind::Int, {7, END, 0}}}},
    // The largest size_t after the zeros, for either width of size_t.
    {MANY_ZEROS + (SIZE_MAX == UINT64_MAX ? "18446744073709551615" : "4294967295"),
     {{Kind::Unsigned, {SIZE_MAX, END, 0}}}},
    {MANY_NINES + "x", {{Kind::Unsigned, {SIZE_MAX, FAIL, 1}}}},
    {std::string(100000, ' ') + "3", {{Kind::Int, {3, END, 0}}}},
    // Counts: a minus sign wraps around, digits beyond size_t give its largest.
    {"-5", {{Kind::Unsigned, {std::size_t{0} - 5, END, 0}}}},
    {"+7 --1", {{Kind::Unsigned, {7, GOOD, 4}}, {Kind::Unsigned, {0, FAIL, 2}}}},
    {"99999999999999999999999", {{Kind::Unsigned, {SIZE_MAX, FAIL | END, 0}}}},
    {"3.5", {{Kind::Unsigned, {3, GOOD, 2}}, {Kind::Unsigned, {0, FAIL, 2}}}},
    // Heights: clamped to int.
    {"3,5", {{Kind::Int, {3, GOOD, 2}}}},
    {"-2147483648", {{Kind::Int, {0x80000000, END, 0}}}},
    {"2147483648", {{Kind::Int, {INT_MAX, FAIL | END, 0}}}},
    {"-99999999999", {{Kind::Int, {0x80000000, FAIL | END, 0}}}},
};

TEST(Grammar, ReadsTheFixedCasesAsWrittenOut) {
    for (const FixedCase& c : FIXED_CASES) {
        std::vector<Kind> kinds;
        std::vector<Outcome> expected;
        for (const Read& read : c.reads) {
            kinds.push_back(read.kind);
            expected.push_back(read.outcome);
        }
        const std::string shown = c.text.substr(0, 40);
        StringBuffer whole(c.text);
        ChunkedBuffer chunked(c.text, 7);
        UnbufferedBuffer unbuffered(c.text);
        EXPECT_EQ(extract_with(whole, kinds), expected) << "text '" << shown << "'";
        EXPECT_EQ(extract_with(chunked, kinds), expected) << "text in pieces '" << shown << "'";
        EXPECT_EQ(extract_with(unbuffered, kinds), expected) << "text unbuffered '" << shown << "'";
        if (EXTRACTION_IS_REFERENCE) {
            EXPECT_EQ(extract_reference(c.text, kinds), expected) << "extracting '" << shown << "'";
        }
    }
}

// The exact decimal text of the point halfway between the positive double
// `x` and the next one up: (2m + 1) * 2^(e - 1) for x = m * 2^e, multiplied
// out digit by digit.
std::string halfway_text(double x) {
    int exponent = 0;
    const double fraction = std::frexp(x, &exponent);
    auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    exponent -= 53;
    if (exponent < -1074) {  // a subnormal: its significand is narrower
        m >>= -1074 - exponent;
        exponent = -1074;
    }
    std::vector<int> digits;  // lowest first
    for (std::uint64_t n = 2 * m + 1; n != 0; n /= 10) {
        digits.push_back(static_cast<int>(n % 10));
    }
    const auto multiply = [&](int factor) {
        int carry = 0;
        for (int& d : digits) {
            const int product = d * factor + carry;
            d = product % 10;
            carry = product / 10;
        }
        for (; carry != 0; carry /= 10) {
            digits.push_back(carry % 10);
        }
    };
    int power_of_two = exponent - 1;
    int power_of_ten = 0;
    for (; power_of_two > 0; --power_of_two) {
        multiply(2);
    }
    // 2^-k = 5^k / 10^k.
    for (; power_of_two < 0; ++power_of_two) {
        multiply(5);
        --power_of_ten;
    }
    std::string text;
    for (auto d = digits.rbegin(); d != digits.rend(); ++d) {
        text += static_cast<char>('0' + *d);
    }
    return text + "e" + std::to_string(power_of_ten);
}

// Halfway between two doubles a text rounds to the even one, and above it,
// however far beyond the digits that decide the rounding, to the one above:
// the digits kept and the note of what followed them must give both.
TEST(Grammar, RoundsTextsHalfwayBetweenDoublesAndJustAbove) {
    std::mt19937_64 random(20261231);
    std::vector<double> doubles = {DBL_MAX / 2,  1.0, 0x1p-1022, 0x1p-1074, 0x1.fffffffffffffp-1023,
                                   3 * 0x1p-1074};
    for (int i = 0; i < 60; ++i) {
        const double x = histogram::bit_cast<double>(random() & 0x7fefffffffffffff);
        doubles.push_back(x);
    }
    for (const double x : doubles) {
        const double above = std::nextafter(x, INFINITY);
        const double even = (histogram::bit_cast<std::uint64_t>(x) & 1) == 0 ? x : above;
        const std::string halfway = halfway_text(x);
        const std::size_t e = halfway.find('e');
        const std::string digits = halfway.substr(0, e);
        const int power = std::stoi(halfway.substr(e + 1));
        const struct {
            std::string text;
            double value;
        } cases[] = {
            {halfway, even},
            {digits + std::string(1200 - digits.size(), '0') + "e" +
                 std::to_string(power - 1200 + static_cast<int>(digits.size())),
             even},
            {digits + std::string(1200 - digits.size(), '0') + "1e" +
                 std::to_string(power - 1201 + static_cast<int>(digits.size())),
             above},
        };
        for (const auto& c : cases) {
            const std::string text = "-" + c.text + " ";
            for (int piece = 0; piece < 2; ++piece) {
                StringBuffer whole(text);
                ChunkedBuffer chunked(text, 3);
                std::istream in(piece == 0 ? static_cast<std::streambuf*>(&whole) : &chunked);
                double value = 0;
                Answer answer;
                EXPECT_TRUE(extract_double(in, value, answer));
                EXPECT_EQ(bits(value), bits(-c.value)) << text.substr(0, 60);
            }
            if (EXTRACTION_IS_REFERENCE) {
                std::istringstream in(text);
                double value = 0;
                in >> value;
                EXPECT_EQ(bits(value), bits(-c.value)) << "extracting " << text.substr(0, 60);
            }
        }
    }
}

// What a run of reads of doubles did: the values kept (as bits), the state,
// how much was left to read, and what the answer says.
struct RunOutcome {
    std::vector<std::uint64_t> values;
    std::ios::iostate state;
    std::size_t remaining;
    ReadFailure failure;
    std::string word;
    bool cut;
    char ran_into;
    bool operator==(const RunOutcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RunOutcome& o) {
    return out << "{" << o.values.size() << " values, state " << o.state << ", remaining "
               << o.remaining << ", failure " << static_cast<int>(o.failure) << ", word '" << o.word
               << "'" << (o.cut ? "..." : "") << ", ran into '" << o.ran_into << "'}";
}

// What the stream and the answer show after a run of reads.
template <class Buffer>
RunOutcome outcome_of(std::vector<std::uint64_t> values, const std::istream& in, Buffer& buffer,
                      const Answer& answer) {
    const bool failed = answer.failure != ReadFailure::None;
    const bool ran_on = answer.failure == ReadFailure::RunsOn;
    return {std::move(values),
            in.rdstate(),
            buffer.remaining(),
            answer.failure,
            failed ? answer.word.text : "",
            failed && answer.word.cut,
            ran_on ? answer.ran_into : '\0'};
}

// Up to `count` single reads of doubles by the grammar, stopping at the first
// that fails or whose number is followed by anything but white space, each
// keeping its answer.
template <class Buffer>
RunOutcome extract_run(Buffer& buffer, std::size_t count) {
    std::istream in(&buffer);
    std::vector<std::uint64_t> values;
    Answer answer;
    while (values.size() < count) {
        double v = 0;
        extract_double(in, v, answer);
        if (in.fail()) {
            // The reader shows the rest of a word it failed on.
            const bool on_text = answer.failure == ReadFailure::NotANumber ||
                                 answer.failure == ReadFailure::OutOfRange;
            if (on_text && !in.eof()) {
                take_rest_of_word(in, answer.word);
            }
            break;
        }
        const int next = in.eof() ? EOF : buffer.sgetc();
        if (next != EOF && std::string_view(" \t\n\v\f\r").find(static_cast<char>(next)) ==
                               std::string_view::npos) {
            answer.failure = ReadFailure::RunsOn;
            answer.ran_into = static_cast<char>(next);
            take_rest_of_word(in, answer.word);
            in.setstate(std::ios::failbit);
            break;
        }
        values.push_back(bits(v));
    }
    return outcome_of(std::move(values), in, buffer, answer);
}

// The same by the reader, in calls of up to `call` values.
template <class Buffer>
RunOutcome read_run(Buffer& buffer, std::size_t count, std::size_t call) {
    std::istream in(&buffer);
    std::vector<double> values = {-1.0};  // kept: read_doubles appends
    Answer answer;
    std::size_t read = 0;
    while (read < count) {
        const std::size_t step = std::min(call, count - read);
        const std::size_t got = read_doubles(in, values, step, answer);
        read += got;
        if (got < step) {
            break;
        }
    }
    EXPECT_EQ(read + 1, values.size());
    std::vector<std::uint64_t> kept;
    for (std::size_t i = 1; i < values.size(); ++i) {
        kept.push_back(bits(values[i]));
    }
    return outcome_of(std::move(kept), in, buffer, answer);
}

// The reader's loop over the get area against the grammar's reads one by
// one: the same values, state, characters consumed, reasons and words.
TEST(Reader, ReadsManyDoublesAsTheGrammarDoesOneByOne) {
    std::mt19937_64 random(20261231);
    for (int round = 0; round < 20000 / HISTOGRAM_TEST_RANDOM_ROUNDS_DIVISOR; ++round) {
        std::string text;
        const std::size_t piece_count = random() % 40;
        for (std::size_t i = 0; i < piece_count; ++i) {
            // Mostly plain numbers, as the program meets them.
            if (random() % 2 == 0) {
                char number[40];
                std::snprintf(number, sizeof number, "%.*f", static_cast<int>(random() % 8),
                              std::uniform_real_distribution<double>(-1e3, 1e3)(random));
                text += number;
            } else {
                text += random_piece(random);
            }
            if (random() % 4 != 0) {
                text += " \n\t"[random() % 3];
            }
        }
        const std::size_t count = random() % 40;
        const std::size_t call = 1 + random() % 8;
        StringBuffer reference(text);
        const RunOutcome want = extract_run(reference, count);

        StringBuffer whole(text);
        ChunkedBuffer chunked(text, random());
        UnbufferedBuffer unbuffered(text);
        ASSERT_EQ(read_run(whole, count, call), want) << count << " of '" << text << "'";
        ASSERT_EQ(read_run(chunked, count, call), want) << count << " in pieces '" << text << "'";
        ASSERT_EQ(read_run(unbuffered, count, call), want)
            << count << " unbuffered '" << text << "'";
        if (EXTRACTION_IS_REFERENCE) {
            // Extraction reads on where a number runs into more of its word.
            std::istringstream in(text);
            std::vector<std::uint64_t> values;
            for (double v = 0; values.size() < want.values.size() && in >> v;) {
                values.push_back(bits(v));
            }
            ASSERT_EQ(values, want.values) << "extracting '" << text << "'";
            if (want.failure != ReadFailure::RunsOn) {
                for (double v = 0; values.size() < count && in >> v;) {
                    values.push_back(bits(v));
                }
                ASSERT_EQ(in.rdstate(), want.state) << "extracting '" << text << "'";
            }
        }
    }
}

// A read that fails tells why and shows the word it stopped in, whole or
// cut, however the text comes; the word is consumed, however long, and
// nothing after it.
struct FailedWordCase {
    const char* name;
    std::string text;
    Kind kind;
    ReadFailure failure;
    std::string word;
    bool cut;
    std::string unread;
};

class FailedWord : public testing::TestWithParam<FailedWordCase> {};

TEST_P(FailedWord, IsKeptWithItsReason) {
    const FailedWordCase& c = GetParam();
    for (std::uint64_t seed = 0; seed < 8; ++seed) {
        ChunkedBuffer buffer(c.text, seed);
        std::istream in(&buffer);
        Answer answer{ReadFailure::None, {"untouched", true}};
        std::vector<double> values;
        std::size_t u = 0;
        EXPECT_FALSE(c.kind == Kind::Double ? read_doubles(in, values, 1, answer) == 1
                                            : read_unsigned(in, u, answer));
        EXPECT_TRUE(in.fail());
        EXPECT_EQ(answer.failure, c.failure) << "seed " << seed;
        EXPECT_EQ(answer.word.text, c.word) << "seed " << seed;
        EXPECT_EQ(answer.word.cut, c.cut) << "seed " << seed;
        EXPECT_EQ(buffer.remaining(), c.unread.size()) << "seed " << seed;
    }
}

const std::string LONG_DIGITS(3000000, '7');

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedWord,
    testing::Values(
        FailedWordCase{"comma", " ,5 2", Kind::Double, ReadFailure::NotANumber, ",5", false, " 2"},
        FailedWordCase{"letters_at_the_end", "\nabc", Kind::Unsigned, ReadFailure::NotANumber,
                       "abc", false, ""},
        FailedWordCase{"out_of_range_with_more", "1e400x 3", Kind::Double, ReadFailure::OutOfRange,
                       "1e400x", false, " 3"},
        FailedWordCase{"beyond_64_bits", "18446744073709551616\t1", Kind::Unsigned,
                       ReadFailure::OutOfRange, "18446744073709551616", false, "\t1"},
        FailedWordCase{"bare_exponent_at_the_end", "2.5e", Kind::Double, ReadFailure::NotANumber,
                       "2.5e", false, ""},
        FailedWordCase{"cut_after_32", "1234567890123456789012345678901234567890e 1", Kind::Double,
                       ReadFailure::NotANumber, "12345678901234567890123456789012", true, " 1"},
        FailedWordCase{"long_text_cut", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ 1", Kind::Double,
                       ReadFailure::NotANumber, "abcdefghijklmnopqrstuvwxyzABCDEF", true, " 1"},
        FailedWordCase{"millions_of_digits", LONG_DIGITS + " 1", Kind::Double,
                       ReadFailure::OutOfRange, LONG_DIGITS.substr(0, 32), true, " 1"},
        FailedWordCase{"a_number_running_into_a_sign", "1-2 3", Kind::Double, ReadFailure::RunsOn,
                       "1-2", false, " 3"},
        FailedWordCase{"a_number_running_into_a_long_word", "12" + std::string(100, 'x') + "\n4",
                       Kind::Double, ReadFailure::RunsOn, "12" + std::string(30, 'x'), true, "\n4"},
        FailedWordCase{"a_number_running_into_a_second_point", "1.5.5", Kind::Double,
                       ReadFailure::RunsOn, "1.5.5", false, ""},
        FailedWordCase{"input_ended", "  \n", Kind::Double, ReadFailure::InputEnded, "", false,
                       ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A count keeps its characters even when it is read: a minus sign shows.
TEST(FailedWord, IsTheNumberItselfForACountThatIsRead) {
    std::istringstream in(" -005x");
    Answer answer;
    std::size_t value = 0;
    EXPECT_TRUE(read_unsigned(in, value, answer));
    EXPECT_EQ(value, std::size_t{0} - 5);
    EXPECT_EQ(answer.failure, ReadFailure::None);
    EXPECT_EQ(answer.word.text, "-005");
}

// A value whose number runs on is refused as its whole word, with the
// character it ran into; the values before it are read.
TEST(Reader, RefusesAValueThatRunsOnAsItsWord) {
    std::istringstream in("1.5 +2.25,5 7");
    Answer answer;
    std::vector<double> values;
    EXPECT_EQ(read_doubles(in, values, 3, answer), 1u);
    EXPECT_EQ(values, std::vector<double>{1.5});
    EXPECT_EQ(answer.failure, ReadFailure::RunsOn);
    EXPECT_EQ(answer.word.text, "+2.25,5");
    EXPECT_EQ(answer.ran_into, ',');
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(in.rdbuf()->in_avail(), 2);
}

TEST(Reader, LeavesAStreamThatFailedAlone) {
    std::istringstream in("12 13");
    in.setstate(std::ios::failbit);
    std::vector<double> d;
    std::size_t u = 6;
    int i = 7;
    Answer answer;
    EXPECT_EQ(read_doubles(in, d, 3, answer), 0u);
    EXPECT_EQ(answer.failure, ReadFailure::EarlierFailure);
    EXPECT_FALSE(read_unsigned(in, u, answer));
    EXPECT_FALSE(read_int(in, i));
    EXPECT_EQ(u, 6u);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(in.rdbuf()->in_avail(), 5);
}

// A count or a number of bins whose word runs on right after its digits is
// taken whole, however long, and refused, with the character it ran into.
TEST(ReadWhole, RefusesACountThatRunsOn) {
    const struct {
        const char* text;
        std::size_t value;
        ReadFailure failure;
        const char* word;
        char ran_into;
        const char* unread;
    } cases[] = {
        {"3.0 1", 3, ReadFailure::RunsOn, "3.0", '.', " 1"},
        {"3. 1", 3, ReadFailure::RunsOn, "3.", '.', " 1"},
        {"1e3", 1, ReadFailure::RunsOn, "1e3", 'e', ""},
        {"2E-1\n", 2, ReadFailure::RunsOn, "2E-1", 'E', "\n"},
        {"2,5,7 1", 2, ReadFailure::RunsOn, "2,5,7", ',', " 1"},
        {"-3.5", std::size_t{0} - 3, ReadFailure::RunsOn, "-3.5", '.', ""},
        {"12.345678901234567890123456789012345 1", 12, ReadFailure::RunsOn,
         "12.34567890123456789012345678901", '.', " 1"},
        {"3x", 3, ReadFailure::RunsOn, "3x", 'x', ""},
        {"3-1 2", 3, ReadFailure::RunsOn, "3-1", '-', " 2"},
        {"0x3", 0, ReadFailure::RunsOn, "0x3", 'x', ""},
        {"3 .5", 3, ReadFailure::None, "3", '\0', " .5"},
        {"7", 7, ReadFailure::None, "7", '\0', ""},
        {".5", 0, ReadFailure::NotANumber, ".5", '\0', ""},
    };
    for (const auto& c : cases) {
        for (std::uint64_t seed = 0; seed < 4; ++seed) {
            ChunkedBuffer buffer(c.text, seed);
            std::istream in(&buffer);
            std::size_t value = 99;
            Answer answer;
            const bool good = read_whole(in, value, answer);
            EXPECT_EQ(good, in.good()) << c.text;
            EXPECT_EQ(in.fail(), c.failure != ReadFailure::None) << c.text;
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(answer.failure, c.failure) << c.text;
            EXPECT_EQ(answer.word.text, c.word) << c.text;
            if (c.failure == ReadFailure::RunsOn) {
                EXPECT_EQ(answer.ran_into, c.ran_into) << c.text;
            }
            EXPECT_EQ(buffer.remaining(), std::string(c.unread).size()) << c.text;
        }
    }
}

// A read that the system fails is the input buffer's to keep: the reads see
// the end of the input there, the values before it kept, and nothing is
// read after it.
TEST(ReadError, IsKeptByTheInputBufferAsTheEndOfTheInput) {
    for (const std::size_t piece : {1, 4, 4096}) {
        FailingBuffer failing("1.5 -2 3e1", piece);
        InputBuffer buffer(failing);
        std::istream in(&buffer);
        EXPECT_EQ(input_error(in), 0);
        std::vector<double> values;
        Answer answer;
        EXPECT_EQ(read_doubles(in, values, 5, answer), 3u) << piece;
        EXPECT_EQ(values, (std::vector<double>{1.5, -2, 30})) << piece;
        EXPECT_EQ(answer.failure, ReadFailure::InputEnded) << piece;
        EXPECT_EQ(in.rdstate(), std::ios::eofbit | std::ios::failbit) << piece;
        EXPECT_EQ(input_error(in), EIO) << piece;
        in.clear();
        std::size_t count = 7;
        EXPECT_FALSE(read_unsigned(in, count, answer)) << piece;
        EXPECT_EQ(count, 7u) << piece;
        EXPECT_EQ(input_error(in), EIO) << piece;
    }
}

// The reason is the errno that the failure carries, EIO when it carries
// none.
TEST(ReadError, KeepsTheReasonItCarries) {
    const struct {
        std::error_code carried;
        int kept;
    } cases[] = {
        {{ENOSPC, std::generic_category()}, ENOSPC},
        {{EISDIR, std::system_category()}, EISDIR},
        {std::io_errc::stream, EIO},
    };
    for (const auto& c : cases) {
        FailingBuffer failing("5", 1, c.carried);
        InputBuffer buffer(failing);
        std::istream in(&buffer);
        std::size_t value = 0;
        Answer answer;
        read_unsigned(in, value, answer);
        EXPECT_EQ(value, 5u);
        EXPECT_EQ(input_error(in), c.kept) << c.carried.message();
    }
}

}  // namespace
