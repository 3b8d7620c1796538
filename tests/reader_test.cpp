#include "reader.h"

#include "reference_extraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <type_traits>
#include <vector>

#include "console.h"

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
            std::size_t v = UNTOUCHED;
            read(v);
            return v;
        }
        case Kind::Double: {
            double v = std::bit_cast<double>(UNTOUCHED);
            read(v);
            return std::bit_cast<std::uint64_t>(v);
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

template <class Buffer>
std::vector<Outcome> read_with(Buffer& buffer, const std::vector<Kind>& kinds) {
    std::istream in(&buffer);
    std::vector<Outcome> outcomes;
    for (const Kind kind : kinds) {
        bool good = false;
        const std::uint64_t bits = read_bits(kind, [&](auto& v) {
            using T = std::remove_reference_t<decltype(v)>;
            if constexpr (std::is_same_v<T, double>) {
                good = read_double(in, v);
            } else if constexpr (std::is_same_v<T, int>) {
                good = read_int(in, v);
            } else {
                good = read_unsigned(in, v);
            }
        });
        EXPECT_EQ(good, in.good());
        outcomes.push_back({bits, in.rdstate(), buffer.remaining()});
    }
    return outcomes;
}

struct StringBuffer : std::stringbuf {
    explicit StringBuffer(const std::string& text) : std::stringbuf(text, std::ios::in) {}
    std::size_t remaining() { return static_cast<std::size_t>(in_avail() < 0 ? 0 : in_avail()); }
};

// Pieces that random inputs are made of: parts of numbers, things that end
// them, white space of every kind, and whole numbers at the edges of range.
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
    const std::size_t choice = random() % 24;
    if (choice == 0) {
        return std::string(1 + random() % 400, static_cast<char>('0' + random() % 10));
    }
    if (choice == 1) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", std::bit_cast<double>(random()));
        return text;
    }
    if (choice == 2) {
        char text[40];
        std::snprintf(text, sizeof text, "%.*e", static_cast<int>(random() % 20),
                      std::uniform_real_distribution<double>(-1e6, 1e6)(random));
        return text;
    }
    return PIECES[random() % std::size(PIECES)];
}

TEST(Reader, ReadsAsStreamExtractionDoesOnRandomInputs) {
    std::mt19937_64 random(20261230);
    for (int round = 0; round < 40000; ++round) {
        std::string text;
        const std::size_t piece_count = random() % 12;
        for (std::size_t i = 0; i < piece_count; ++i) {
            text += random_piece(random);
            if (random() % 3 == 0) {
                text += " \n\t"[random() % 3];
            }
        }
        std::vector<Kind> kinds(1 + random() % 6);
        for (Kind& kind : kinds) {
            kind = static_cast<Kind>(random() % 3);
        }
        const std::vector<Outcome> expected = extract_reference(text, kinds);

        StringBuffer whole(text);
        ChunkedBuffer chunked(text, random());
        UnbufferedBuffer unbuffered(text);
        ASSERT_EQ(read_with(whole, kinds), expected) << "text '" << text << "'";
        ASSERT_EQ(read_with(chunked, kinds), expected) << "text in pieces '" << text << "'";
        ASSERT_EQ(read_with(unbuffered, kinds), expected) << "text unbuffered '" << text << "'";
    }
}

constexpr std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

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
    const char* text;
    std::vector<Read> reads;
};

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

TEST(Reader, ReadsTheFixedCasesAsWrittenOut) {
    for (const FixedCase& c : FIXED_CASES) {
        std::vector<Kind> kinds;
        std::vector<Outcome> expected;
        for (const Read& read : c.reads) {
            kinds.push_back(read.kind);
            expected.push_back(read.outcome);
        }
        StringBuffer whole(c.text);
        ChunkedBuffer chunked(c.text, 7);
        UnbufferedBuffer unbuffered(c.text);
        EXPECT_EQ(read_with(whole, kinds), expected) << "text '" << c.text << "'";
        EXPECT_EQ(read_with(chunked, kinds), expected) << "text in pieces '" << c.text << "'";
        EXPECT_EQ(read_with(unbuffered, kinds), expected) << "text unbuffered '" << c.text << "'";
        if (EXTRACTION_IS_REFERENCE) {
            EXPECT_EQ(extract_reference(c.text, kinds), expected)
                << "extracting '" << c.text << "'";
        }
    }
}

// What a run of reads of doubles did: the values kept (as bits), the value
// the failing read stored, the state and how much was left to read.
struct RunOutcome {
    std::vector<std::uint64_t> values;
    std::uint64_t failed;
    std::ios::iostate state;
    std::size_t remaining;
    bool operator==(const RunOutcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RunOutcome& o) {
    return out << "{" << o.values.size() << " values, failed bits " << std::hex << o.failed
               << std::dec << ", state " << o.state << ", remaining " << o.remaining << "}";
}

std::vector<std::uint64_t> bits_of(const std::vector<double>& values) {
    std::vector<std::uint64_t> bits;
    for (const double v : values) {
        bits.push_back(std::bit_cast<std::uint64_t>(v));
    }
    return bits;
}

// Up to `count` single reads of doubles by `read`, stopping at the first that
// fails; `remaining` tells how much the buffer holds afterwards.
template <class ReadOne, class Remaining>
RunOutcome read_one_by_one(std::istream& in, std::size_t count, ReadOne read, Remaining remaining) {
    std::vector<double> values;
    double failed = std::bit_cast<double>(UNTOUCHED);
    while (values.size() < count) {
        double v = std::bit_cast<double>(UNTOUCHED);
        read(v);
        if (in.fail()) {
            failed = v;
            break;
        }
        values.push_back(v);
    }
    return {bits_of(values), std::bit_cast<std::uint64_t>(failed), in.rdstate(), remaining()};
}

// With `with_answer` the reads keep the failed word, which consumes the rest
// of it: then compared with single read_double calls that keep it too.
template <class Buffer>
RunOutcome read_run(Buffer& buffer, std::size_t count, bool with_answer, FailedAnswer& answer) {
    std::istream in(&buffer);
    std::vector<double> values = {-1.0};  // kept: read_doubles appends
    double failed = std::bit_cast<double>(UNTOUCHED);
    const std::size_t read = with_answer ? read_doubles(in, values, count, failed, answer)
                                         : read_doubles(in, values, count);
    EXPECT_EQ(read + 1, values.size());
    values.erase(values.begin());
    return {bits_of(values), with_answer ? std::bit_cast<std::uint64_t>(failed) : 0, in.rdstate(),
            buffer.remaining()};
}

TEST(Reader, ReadsManyDoublesAsRepeatedExtractionDoes) {
    std::mt19937_64 random(20261231);
    for (int round = 0; round < 20000; ++round) {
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
            text += " \n\t"[random() % 3];
        }
        const std::size_t count = random() % 40;
        std::istringstream reference(text);
        RunOutcome expected = read_one_by_one(
            reference, count, [&](double& v) { reference_read(reference, v); },
            [&] {
                return static_cast<std::size_t>(
                    std::max<std::streamsize>(0, reference.rdbuf()->in_avail()));
            });
        expected.failed = 0;
        StringBuffer single_buffer(text);
        std::istream single(&single_buffer);
        FailedAnswer single_answer;
        const RunOutcome expected_with_answer = read_one_by_one(
            single, count, [&](double& v) { read_double(single, v, single_answer); },
            [&] { return single_buffer.remaining(); });

        for (const bool with_answer : {false, true}) {
            const RunOutcome& want = with_answer ? expected_with_answer : expected;
            StringBuffer whole(text);
            ChunkedBuffer chunked(text, random());
            UnbufferedBuffer unbuffered(text);
            FailedAnswer answers[3];
            ASSERT_EQ(read_run(whole, count, with_answer, answers[0]), want)
                << count << " of '" << text << "'";
            ASSERT_EQ(read_run(chunked, count, with_answer, answers[1]), want)
                << count << " in pieces '" << text << "'";
            ASSERT_EQ(read_run(unbuffered, count, with_answer, answers[2]), want)
                << count << " unbuffered '" << text << "'";
            for (const FailedAnswer& answer : answers) {
                EXPECT_EQ(answer.text, with_answer ? single_answer.text : "");
            }
        }
    }
}

// A read that the system fails part of the way keeps the values before it.
TEST(ReadError, EndsAReadOfManyDoublesAfterTheValuesBeforeIt) {
    FailingBuffer buffer("1.5 -2 3e1 ", 4);
    std::istream in(&buffer);
    std::vector<double> values;
    EXPECT_EQ(read_doubles(in, values, 5), 3u);
    EXPECT_EQ(values, (std::vector<double>{1.5, -2, 30}));
    EXPECT_TRUE(in.bad());
    EXPECT_EQ(read_error(in), std::errc::io_error);
}

TEST(Reader, LeavesAStreamThatFailedAlone) {
    std::istringstream in("12 13");
    in.setstate(std::ios::failbit);
    double d = 5;
    std::size_t u = 6;
    int i = 7;
    EXPECT_FALSE(read_double(in, d));
    EXPECT_FALSE(read_unsigned(in, u));
    EXPECT_FALSE(read_int(in, i));
    EXPECT_EQ(d, 5);
    EXPECT_EQ(u, 6u);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(in.rdbuf()->in_avail(), 5);
}

// A read that fails shows the word it stopped in, whole or cut, however the
// text comes; the word is consumed and nothing after it.
struct FailedWordCase {
    const char* name;
    const char* text;
    bool as_double;
    const char* word;
    bool cut;
    const char* unread;
};

class FailedWord : public testing::TestWithParam<FailedWordCase> {};

TEST_P(FailedWord, IsKeptForTheMessage) {
    const FailedWordCase& c = GetParam();
    for (std::uint64_t seed = 0; seed < 8; ++seed) {
        ChunkedBuffer buffer(c.text, seed);
        std::istream in(&buffer);
        FailedAnswer answer{"untouched", false};
        double d = 0;
        std::size_t u = 0;
        EXPECT_FALSE(c.as_double ? read_double(in, d, answer) : read_unsigned(in, u, answer));
        EXPECT_TRUE(in.fail());
        EXPECT_EQ(answer.text, c.word) << "seed " << seed;
        EXPECT_EQ(answer.cut, c.cut) << "seed " << seed;
        EXPECT_EQ(buffer.remaining(), std::string_view(c.unread).size()) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedWord,
    testing::Values(FailedWordCase{"comma", " ,5 2", true, ",5", false, " 2"},
                    FailedWordCase{"letters_at_the_end", "\nabc", false, "abc", false, ""},
                    FailedWordCase{"out_of_range_with_more", "1e400x 3", true, "1e400x", false,
                                   " 3"},
                    FailedWordCase{"beyond_64_bits", "18446744073709551616\t1", false,
                                   "18446744073709551616", false, "\t1"},
                    FailedWordCase{"bare_exponent_at_the_end", "2.5e", true, "2.5e", false, ""},
                    FailedWordCase{"cut_after_32", "1234567890123456789012345678901234567890e 1",
                                   true, "12345678901234567890123456789012", true, " 1"},
                    FailedWordCase{"long_text_cut", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ 1", true,
                                   "abcdefghijklmnopqrstuvwxyzABCDEF", true, "GHIJ 1"},
                    FailedWordCase{"input_ended", "  \n", true, "", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FailedWord, IsLeftAloneByAReadThatSucceeds) {
    std::istringstream in("1,5");
    FailedAnswer answer{"earlier", true};
    double d = 0;
    EXPECT_TRUE(read_double(in, d, answer));
    EXPECT_EQ(d, 1);
    EXPECT_EQ(answer.text, "earlier");
    EXPECT_TRUE(answer.cut);
}

// A buffer that fails to read ends each read as extraction ends it: badbit
// (with failbit where white space was being skipped), the value untouched,
// the reason kept; and nothing is read after it.
TEST(ReadError, EndsTheReadAsExtractionDoes) {
    struct Case {
        const char* text;
        std::ios::iostate state;
    };
    for (const Case c : {Case{"", std::ios::badbit | std::ios::failbit},
                         Case{" \n", std::ios::badbit | std::ios::failbit},
                         Case{"12", std::ios::badbit}, Case{"-15", std::ios::badbit}}) {
        for (int kind = 0; kind < 3; ++kind) {
            FailingBuffer buffer(c.text, 1);
            std::istream in(&buffer);
            const std::uint64_t value = read_bits(static_cast<Kind>(kind), [&](auto& v) {
                if constexpr (std::is_same_v<decltype(v), double&>) {
                    EXPECT_FALSE(read_double(in, v));
                } else if constexpr (std::is_same_v<decltype(v), int&>) {
                    EXPECT_FALSE(read_int(in, v));
                } else {
                    EXPECT_FALSE(read_unsigned(in, v));
                }
            });
            EXPECT_EQ(in.rdstate(), c.state) << "text '" << c.text << "', kind " << kind;
            EXPECT_EQ(value, read_bits(static_cast<Kind>(kind), [](auto&) {})) << c.text;
            EXPECT_EQ(read_error(in), std::errc::io_error);
            EXPECT_THROW(check_read(in), ReadError);
        }
    }
}

TEST(ReadError, IsStandardExtractionsToo) {
    // The reference the test above holds the reader to.
    if (!EXTRACTION_IS_REFERENCE) {
        GTEST_SKIP() << "this standard library's extraction is not the reference grammar";
    }
    for (const char* text : {"", "12"}) {
        FailingBuffer buffer(text, 1);
        std::istream in(&buffer);
        std::size_t value = 77;
        in >> value;
        EXPECT_EQ(in.rdstate(),
                  *text == '\0' ? std::ios::badbit | std::ios::failbit : std::ios::badbit);
        EXPECT_EQ(value, 77u);
    }
}

TEST(ReadError, ReachesAStreamThatAsksForIt) {
    FailingBuffer buffer("3", 1);
    std::istream in(&buffer);
    in.exceptions(std::ios::badbit);
    std::size_t value = 0;
    try {
        read_unsigned(in, value);
        ADD_FAILURE() << "no exception";
    } catch (const std::ios_base::failure& failure) {
        EXPECT_EQ(failure.code(), std::errc::io_error);
    }
    EXPECT_TRUE(in.bad());
}

TEST(ReadError, LeavesAGoodStreamUnchecked) {
    std::istringstream in("5");
    std::size_t value = 0;
    read_unsigned(in, value);
    EXPECT_NO_THROW(check_read(in));
}

}  // namespace
