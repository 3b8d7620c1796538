#include "main.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "histogram.h"
#include "memory_limit.h"
#include "reader.h"
#include "svg.h"
#include "system.h"

namespace {

// Every way the program can end short of a chart.
enum class Refused {
    CountMissing,     // the input ended before the count
    CountNotANumber,  // `word`
    CountNegative,    // `word`
    CountTooLarge,    // `count` values need `needed` bytes of `available`
    ValuesEnded,      // `position` of `count` values came
    ValueNotANumber,  // value `position` of `count` is `word`
    ValueOutOfRange,  // value `position` of `count` is `word`
    DecimalComma,     // value `position` of `count` is `word`, written with a comma
    BinsNegative,     // `word`
    BinsBeyondSizeT,  // more than `needed` bytes of `available`
    BinsTooMany,      // `count` bins need `needed` bytes of `available`
    BinsNone,         // 0 bins, or `failure` when they could not be read
    ReadFailed,       // the system's `error` number
    OutOfMemory,      // for `what`
    WriteFailed,      // the system's `error` number, 0 when unknown
    Other,            // `what`
};

struct Refusal {
    Refused why = Refused::Other;
    AnswerText word{};
    std::size_t position = 0;
    std::size_t count = 0;
    double needed = 0.0;
    std::uint64_t available = 0;
    ReadFailure failure = ReadFailure::None;
    int error = 0;
    std::string_view what{};
};

// An answer's word in a message: quoted, every byte outside printable ASCII
// escaped, so that the message stays one line of plain text.
std::string quoted(const AnswerText& answer) {
    constexpr std::string_view HEX = "0123456789abcdef";
    std::string text = "\"";
    for (const char c : answer.text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            text += "\\x";
            text += HEX[byte >> 4];
            text += HEX[byte & 0xF];
        } else {
            text += c;
        }
    }
    text += '"';
    if (answer.cut) {
        text += "...";
    }
    return text;
}

// The words of every refusal.
std::string refusal_text(const Refusal& r) {
    const std::string value =
        "value " + std::to_string(r.position) + " of " + std::to_string(r.count) + " is ";
    switch (r.why) {
        case Refused::CountMissing:
            return "the input ended before the count of values";
        case Refused::CountNotANumber:
            return "the count of values is not a number: " + quoted(r.word);
        case Refused::CountNegative:
            return "the count of values cannot be negative: " + quoted(r.word);
        case Refused::CountTooLarge:
            return "cannot take " + std::to_string(r.count) +
                   " values: " + memory_needs(r.needed, r.available);
        case Refused::ValuesEnded:
            return "the input ended after " + std::to_string(r.position) + " of " +
                   std::to_string(r.count) + " values";
        case Refused::ValueNotANumber:
            return value + "not a number: " + quoted(r.word);
        case Refused::ValueOutOfRange:
            return value + "out of range: " + quoted(r.word);
        case Refused::DecimalComma:
            return value + "written with a decimal comma: " + quoted(r.word) +
                   "; numbers take a point";
        case Refused::BinsNegative:
            return "the number of bins cannot be negative: " + quoted(r.word);
        case Refused::BinsBeyondSizeT:
            return "cannot draw a number of bins beyond " +
                   std::to_string(std::numeric_limits<std::size_t>::digits) +
                   " bits: " + memory_needs(r.needed, r.available, true);
        case Refused::BinsTooMany:
            return "cannot draw " + std::to_string(r.count) +
                   " bins: " + memory_needs(r.needed, r.available);
        case Refused::BinsNone:
            return std::string("expected a whole number of bins, at least 1") +
                   (r.failure == ReadFailure::InputEnded   ? ", but the input ended"
                    : r.failure == ReadFailure::NotANumber ? ", but the input was not a number"
                                                           : "");
        case Refused::ReadFailed:
            return "cannot read the answers: " + error_text(r.error);
        case Refused::OutOfMemory:
            return "not enough memory for " + std::string(r.what);
        case Refused::WriteFailed:
            return r.error == 0 ? "cannot write the chart"
                                : "cannot write the chart: " + error_text(r.error);
        case Refused::Other:
            break;
    }
    return std::string(r.what);
}

[[noreturn]] void refuse_answer(const Refusal& refusal) { throw InputError(refusal_text(refusal)); }

// A count or a number of bins typed with a minus sign: extraction wraps it
// around to a huge one (or stores the largest for digits beyond size_t),
// which is not what the user asked for. "-0" is 0.
bool is_negative(const Answer& answer, std::size_t value) {
    return !answer.word.text.empty() && answer.word.text.front() == '-' && value != 0;
}

// A value typed with a decimal comma ("1,5"): the value's digits before the
// comma were read, and the read after it fails right at the comma.
bool is_decimal_comma(const Answer& answer, std::size_t values_read) {
    return values_read != 0 && answer.failure == ReadFailure::NotANumber && !answer.after_space &&
           !answer.word.text.empty() && answer.word.text.front() == ',';
}

// The value before the comma and the word from the comma on, as typed.
AnswerText joined(const AnswerText& value, const AnswerText& rest) {
    const std::string text = value.text + rest.text;
    return {text.substr(0, ANSWER_TEXT_LIMIT), rest.cut || text.size() > ANSWER_TEXT_LIMIT};
}

// Why the count was not read, or nothing when it was.
std::optional<Refusal> count_refusal(const Answer& answer) {
    switch (answer.failure) {
        case ReadFailure::None:
            return std::nullopt;
        case ReadFailure::NotANumber:
        case ReadFailure::OutOfRange:  // refused for its memory before this
            return Refusal{.why = Refused::CountNotANumber, .word = answer.word};
        default:
            return Refusal{.why = Refused::CountMissing};
    }
}

// The memory that a value takes while the dialogue holds it.
constexpr std::size_t BYTES_PER_VALUE = sizeof(double);

// A count is refused when its values cannot fit, before room is reserved
// for them; room that fits may still not be found, which is a bad_alloc.
void check_number_count(std::size_t count, std::uint64_t available) {
    if (count > available / BYTES_PER_VALUE) {
        refuse_answer({.why = Refused::CountTooLarge,
                       .count = count,
                       .needed = static_cast<double>(count) * BYTES_PER_VALUE,
                       .available = available});
    }
}

// Why the values stopped after `read` of `count`.
Refusal value_refusal(std::size_t read, std::size_t count, const Answer& answer) {
    Refusal refusal{.word = answer.word, .position = read + 1, .count = count};
    switch (answer.failure) {
        case ReadFailure::NotANumber:
            if (is_decimal_comma(answer, read)) {
                refusal.why = Refused::DecimalComma;
                refusal.position = read;
                refusal.word = joined(answer.previous, answer.word);
            } else {
                refusal.why = Refused::ValueNotANumber;
            }
            break;
        case ReadFailure::OutOfRange:
            refusal.why = Refused::ValueOutOfRange;
            break;
        default:
            refusal.why = Refused::ValuesEnded;
            refusal.position = read;
            break;
    }
    return refusal;
}

// Reads the values and returns why they stopped short, or nothing when all
// came. A read that fails fails the stream, so nothing after it is read.
// The last value may end the input and still be read. The values are read
// a slice at a time, each slice's memory mapped in one go before its values
// are read: cheaper than a fault per page, and a count with few values still
// costs no more than one slice.
std::optional<Refusal> read_numbers(std::size_t count, std::vector<double>& numbers,
                                    Answer& answer) {
    constexpr std::size_t SLICE = (std::size_t{1} << 20) / BYTES_PER_VALUE;
    while (numbers.size() < count) {
        const std::size_t slice = std::min(SLICE, count - numbers.size());
        prepare_for_writing(numbers.data() + numbers.size(), slice * BYTES_PER_VALUE);
        if (read_doubles(std::cin, numbers, slice, answer) < slice) {
            return value_refusal(numbers.size(), count, answer);
        }
    }
    return std::nullopt;
}

// `available` is what the values leave; `values` is the answer of the
// values' read, whose last value a decimal comma may follow.
void check_bin_count(std::size_t bin_count, std::uint64_t available, const Answer& answer,
                     std::size_t count, const Answer& values) {
    if (is_decimal_comma(answer, count)) {
        refuse_answer({.why = Refused::DecimalComma,
                       .word = joined(values.previous, answer.word),
                       .position = count,
                       .count = count});
    }
    if (is_negative(answer, bin_count)) {
        refuse_answer({.why = Refused::BinsNegative, .word = answer.word});
    }
    const double needed = static_cast<double>(bin_count) * BYTES_PER_BIN;
    if (answer.failure == ReadFailure::OutOfRange) {
        refuse_answer({.why = Refused::BinsBeyondSizeT, .needed = needed, .available = available});
    }
    if (bin_count > available / BYTES_PER_BIN) {
        refuse_answer({.why = Refused::BinsTooMany,
                       .count = bin_count,
                       .needed = needed,
                       .available = available});
    }
    if (bin_count == 0) {
        refuse_answer({.why = Refused::BinsNone, .failure = answer.failure});
    }
}

// Writes a refusal on a line of its own: `line_open` tells that the last
// prompt ended without a line break.
void refuse(bool line_open, const Refusal& refusal) {
    std::cerr << (line_open ? "\nhistogram: " : "histogram: ") << refusal_text(refusal) << '\n';
}

// Runs a part of the program; every failure it throws ends it with a
// refusal and the status 1. `memory_for` says what needs the most memory.
template <class Part>
int run_part(bool line_open, std::string_view memory_for, Part part) {
    try {
        part();
        return 0;
    } catch (const InputError& error) {
        refuse(line_open, {.why = Refused::Other, .what = error.what()});
    } catch (const ReadError& error) {
        refuse(line_open, {.why = Refused::ReadFailed, .error = error.code().value()});
    } catch (const std::bad_alloc&) {
        refuse(line_open, {.why = Refused::OutOfMemory, .what = memory_for});
    } catch (const std::length_error&) {
        // More values or bins than a vector can hold (2 GiB of doubles where
        // size_t has 32 bits) do not fit in memory either.
        refuse(line_open, {.why = Refused::OutOfMemory, .what = memory_for});
    } catch (const std::exception& error) {
        refuse(line_open, {.why = Refused::Other, .what = error.what()});
    }
    return 1;
}

// A chart that did not reach standard output is a failure, never a success.
// The stream keeps no error code of its own; the failed write left it in errno.
int finish_chart() {
    std::cout.flush();
    if (std::cout) {
        return 0;
    }
    const int error = errno;
    // A reader that went away wants no more output and no complaint, as when
    // the default action of SIGPIPE ends the program.
    if (error == EPIPE) {
        return 1;
    }
    // The height prompt before the chart ends with a line break.
    refuse(false, {.why = Refused::WriteFailed, .error = error});
    return 1;
}

}  // namespace

Input input_data() { return input_data(memory_available(memory_figures())); }

Input input_data(std::uint64_t available) {
    Input in;
    std::cerr << "Kol-vo chisel -> ";
    Answer count_answer;
    read_unsigned(std::cin, in.number_count, count_answer);
    // A count that cannot be worked with at all ends the dialogue here;
    // after any other failure every later read fails at once and reads
    // nothing, the prompts go on, and the first failure is reported after
    // the last of them, a failed read of the system before any other reason
    // (even one met while the rest of a refused count was read).
    if (count_answer.failure != ReadFailure::ReadError) {
        if (is_negative(count_answer, in.number_count)) {
            refuse_answer({.why = Refused::CountNegative, .word = count_answer.word});
        }
        check_number_count(in.number_count, available);
    }
    std::optional<Refusal> refusal = count_refusal(count_answer);
    Answer values_answer;
    if (!refusal) {
        // Room for every value is reserved, not filled: memory is touched
        // only as values come, and they are never moved while more are read.
        in.numbers.reserve(in.number_count);
    }
    std::cerr << "Vvedite chisla:" << '\n';
    if (!refusal) {
        refusal = read_numbers(in.number_count, in.numbers, values_answer);
    }
    std::cerr << "vvedite kolvo bins -> ";
    Answer bins_answer;
    read_unsigned(std::cin, in.bin_count, bins_answer);
    check_read(std::cin);
    if (refusal) {
        refuse_answer(*refusal);
    }
    check_bin_count(in.bin_count, available - in.number_count * std::uint64_t{BYTES_PER_VALUE},
                    bins_answer, in.number_count, values_answer);
    return in;
}

int run_histogram() {
    Input in;
    std::vector<std::size_t> bins;
    // The dialogue's answers are refused after the prompt for the count or
    // for the bins, neither of which ends with a line break; the values and
    // the bins are made there too, before any output.
    if (run_part(true, "the values and the bins", [&] {
            in = input_data();
            bins = make_histogram(in.numbers, in.bin_count);
        }) != 0) {
        return 1;
    }
    // The height prompt ends with a line break; its answer is read before
    // the first byte of the chart.
    if (run_part(false, "the chart", [&] { show_histogram_svg(bins, in.bin_count); }) != 0) {
        return 1;
    }
    return finish_chart();
}
