// The program's reader against `std::istream` extraction: the same sequence of
// reads on the same bytes must give the same values and stream states and
// leave the same input unread; each read returns whether its stream is still
// good (a value read at the very end of the input is stored, and the stream,
// though not failed, is no longer good). A double whose number runs on into
// more of its word is refused as that word (reader.h): the reference reads
// on to the word's end and fails there. Where the standard library's
// extraction is not libstdc++'s the reference is the reader reading the whole
// text from one buffer (reference_extraction.h).
//
// The program reads through a buffer that holds a piece of the input at a
// time, so here the reader gets the text in small pieces, and a number that
// straddles two pieces is read as one.
//
// Input: the first byte says how many reads follow (low four bits: 1 to 16)
// and how many bytes each piece of the text holds (high four bits: 1 to 14, 15
// for the whole text at once, or 0 for a buffer without a get area); then one byte per read picks
// it (unsigned, double, int, or clearing the stream's state; a double's byte at 32 or above reads
// that many thirty-seconds of doubles, up to 7, in one read_doubles call); the rest is the text
// read. (A read that the system fails is the input buffer's to keep, and the dialogue's fuzzer
// injects it.)
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "cxx20_shim.h"
#include "reader.h"
#include "reference_extraction.h"
#include "require.h"

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Hands out its text `piece` bytes at a time, keeping nothing of earlier
// pieces to put back, as a buffer refilled from a pipe does. With `piece` 0
// it has no get area at all and hands out one character per call, as an
// unbuffered stream buffer does.
class PieceBuffer : public std::streambuf {
public:
    PieceBuffer(std::string_view text, std::size_t piece) : text_(text), piece_(piece) {
        setg(text_.data(), text_.data(), text_.data());
        if (piece_ == 0) {
            setg(nullptr, nullptr, nullptr);
        }
    }

protected:
    int_type underflow() override { return next_character(); }

    int_type uflow() override {
        const int_type c = underflow();
        if (piece_ == 0) {
            next_ += traits_type::eq_int_type(c, traits_type::eof()) ? 0 : 1;
        } else if (!traits_type::eq_int_type(c, traits_type::eof())) {
            gbump(1);
        }
        return c;
    }

private:
    int_type next_character() {
        if (piece_ == 0) {
            return next_ == text_.size() ? traits_type::eof()
                                         : traits_type::to_int_type(text_[next_]);
        }
        if (gptr() == egptr()) {
            char* const end = text_.data() + text_.size();
            const auto left = static_cast<std::size_t>(end - gptr());
            setg(gptr(), gptr(), gptr() + std::min(piece_, left));
        }
        return gptr() == egptr() ? traits_type::eof() : traits_type::to_int_type(*gptr());
    }

    std::string text_;
    std::size_t piece_;
    std::size_t next_ = 0;  // without a get area, the next character to hand out
};

// What is left before the end or the read that fails.
std::string unread(std::istream& in) {
    std::string left;
    std::streambuf& buffer = *in.rdbuf();
    for (int c = buffer.sbumpc(); c != std::char_traits<char>::eof(); c = buffer.sbumpc()) {
        left += static_cast<char>(c);
    }
    return left;
}

// Takes the reference to the end of the word it stands in.
void take_rest_of_word(std::istream& expected) {
    std::streambuf& buffer = *expected.rdbuf();
    for (int c = buffer.sgetc();
         c != std::char_traits<char>::eof() && !is_space(static_cast<char>(c));
         c = buffer.snextc()) {
    }
}

// A read that keeps its answer and fails on text takes the rest of the word
// too, however long: the reference is made to do so as well.
void take_rest_of_failed_word(std::istream& expected, std::ios::iostate before) {
    if (before == std::ios::goodbit && expected.fail() && !expected.eof()) {
        take_rest_of_word(expected);
    }
}

// Whether the number the reference just read runs on into more of its word,
// which the reader refuses as that word.
bool runs_on(std::istream& expected) {
    if (!expected.good()) {
        return false;
    }
    const int c = expected.rdbuf()->sgetc();
    return c != std::char_traits<char>::eof() && !is_space(static_cast<char>(c));
}

// Why a read that failed gave no value, told by the reference's state and
// what it stored: a stream not good before, no number before the end, a
// number that ran on into its word, a number beyond range (the largest
// double stored), or text that is no number.
ReadFailure expected_failure(std::ios::iostate before, double stored, bool ran_on,
                             const Answer& answer) {
    if (ran_on) {
        return ReadFailure::RunsOn;
    }
    if (before != std::ios::goodbit) {
        return (before & std::ios::eofbit) ? ReadFailure::InputEnded : ReadFailure::EarlierFailure;
    }
    if (answer.word.text.empty()) {
        return ReadFailure::InputEnded;
    }
    return stored == DBL_MAX || stored == -DBL_MAX ? ReadFailure::OutOfRange
                                                   : ReadFailure::NotANumber;
}

// Up to `count` doubles in one call, against as many extractions stopping at
// the first that fails or runs on; a failure must say why.
void compare_run(std::istream& expected, std::istream& actual, std::size_t count) {
    std::vector<double> want;
    const std::ios::iostate before = expected.rdstate();
    double stored = 0.0;
    bool ran_on = false;
    for (double value = 0.0; want.size() < count;) {
        value = 0.0;
        const std::ios::iostate state = expected.rdstate();
        if (!reference_read(expected, value) && expected.fail()) {
            stored = value;
            take_rest_of_failed_word(expected, state);
            break;
        }
        if (runs_on(expected)) {
            ran_on = true;
            take_rest_of_word(expected);
            expected.setstate(std::ios::failbit);
            break;
        }
        want.push_back(value);
    }
    std::vector<double> got;
    Answer answer;
    require(read_doubles(actual, got, count, answer) == got.size(), "read_doubles count");
    require(got.size() == want.size(), "read_doubles values read");
    for (std::size_t i = 0; i < got.size(); ++i) {
        require(histogram::bit_cast<std::uint64_t>(got[i]) ==
                    histogram::bit_cast<std::uint64_t>(want[i]),
                "read_doubles value");
    }
    if (got.size() < count) {
        const std::ios::iostate at_failure = got.empty() ? before : std::ios::goodbit;
        require(answer.failure == expected_failure(at_failure, stored, ran_on, answer),
                "read_doubles tells why it stopped");
    } else {
        require(answer.failure == ReadFailure::None, "read_doubles that read all fails not");
    }
}

// Each read starts from a value that no read stores, so a read that should
// leave the value untouched is seen to.
void compare_read(std::istream& expected, std::istream& actual, std::uint8_t kind) {
    switch (kind % 4) {
        case 0: {
            std::size_t want = 77;
            std::size_t got = 77;
            Answer answer;
            const std::ios::iostate state = expected.rdstate();
            reference_read(expected, want);
            take_rest_of_failed_word(expected, state);
            require(read_unsigned(actual, got, answer) == actual.good(), "read_unsigned result");
            require(got == want, "read_unsigned value");
            require((answer.failure == ReadFailure::None) == !actual.fail(),
                    "read_unsigned fails with a reason");
            break;
        }
        case 1: {
            if (kind >= 32) {
                compare_run(expected, actual, kind / 32);
                break;
            }
            // The grammar alone, whose stored value shows even when it fails.
            double want = -7.25;
            double got = -7.25;
            Answer answer;
            reference_read(expected, want);
            require(extract_double(actual, got, answer) == actual.good(), "extract_double result");
            // Bit for bit: -0.0 and 0.0 differ.
            require(
                histogram::bit_cast<std::uint64_t>(got) == histogram::bit_cast<std::uint64_t>(want),
                "extract_double value");
            break;
        }
        case 2: {
            int want = INT_MIN + 77;
            int got = INT_MIN + 77;
            reference_read(expected, want);
            require(read_int(actual, got) == actual.good(), "read_int result");
            require(got == want, "read_int value");
            break;
        }
        default:
            // Reading on after a failure starts where the failed read stopped.
            expected.clear();
            actual.clear();
            break;
    }
    require(actual.rdstate() == expected.rdstate(), "stream state");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return -1;
    }
    const std::size_t read_count = std::min<std::size_t>(data[0] % 16 + 1, size - 1);
    const std::size_t piece = data[0] / 16 == 15 ? SIZE_MAX : data[0] / 16;
    const std::uint8_t* const reads = data + 1;
    std::string_view text(reinterpret_cast<const char*>(reads + read_count), size - 1 - read_count);
    std::stringbuf whole{std::string(text), std::ios::in};
    std::istream expected(&whole);
    PieceBuffer pieces(text, piece);
    std::istream actual(&pieces);
    for (std::size_t i = 0; i < read_count; ++i) {
        compare_read(expected, actual, reads[i]);
    }
    require(unread(actual) == unread(expected), "unread input");
    return 0;
}
