#include "dialogue.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "block_reader.h"
#include "histogram.h"
#include "input_buffer.h"
#include "main_internal.h"
#include "memory_limit.h"
#include "memory_text.h"
#include "reader.h"
#include "svg.h"
#include "system.h"

namespace {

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

std::string value_is(std::size_t position, std::size_t count) {
    return "value " + std::to_string(position) + " of " + std::to_string(count) + " is ";
}

Refusal read_error(int error) {
    return {Refused::ReadFailed, "cannot read the answers: " + error_text(error)};
}

// A count or a number of bins typed with a minus sign: extraction wraps it
// around to a huge one (or stores the largest for digits beyond size_t),
// which is not what the user asked for. "-0" is 0.
bool is_negative(const Answer& answer, std::size_t value) {
    return !answer.word.text.empty() && answer.word.text.front() == '-' && value != 0;
}

// A word that lists numbers separated by commas ("1,2,3", or "1," of
// "1, 2, 3") rather than one number written with a decimal comma ("1,5"):
// two commas or more in what is quoted of it, or one at its end.
bool is_comma_list(const AnswerText& word) {
    const std::string& text = word.text;
    return std::count(text.begin(), text.end(), ',') >= 2 ||
           (!word.cut && !text.empty() && text.back() == ',');
}

// A value whose number runs on into a comma, as typed.
Refusal comma_refusal(std::size_t position, std::size_t count, const AnswerText& word) {
    if (is_comma_list(word)) {
        return {Refused::ValueList, value_is(position, count) + "a list separated by commas: " +
                                        quoted(word) + "; separate values with white space"};
    }
    return {Refused::ValueDecimalComma, value_is(position, count) +
                                            "written with a decimal comma: " + quoted(word) +
                                            "; numbers take a point"};
}

// A count or a number of bins (`what`) whose digits run on into more of
// their word: a fraction ("3.0", "2,5"), refused as `not_whole`, or anything
// else, which is no count as typed ("1e6", "3-1", "0x3", "12abc"), refused
// as `not_in_digits`.
Refusal not_digits_refusal(std::string_view what, const Answer& answer, Refused not_whole,
                           Refused not_in_digits) {
    if (answer.ran_into == '.' || answer.ran_into == ',') {
        return {not_whole, std::string(what) + " must be a whole number: " + quoted(answer.word)};
    }
    return {not_in_digits,
            std::string(what) + " must be written in digits: " + quoted(answer.word)};
}

// The memory that a value takes while the dialogue holds it.
constexpr std::size_t BYTES_PER_VALUE = sizeof(double);

// Why the count cannot be worked with at all, which ends the dialogue at
// once; nothing for a count that was read. A count is refused for its memory
// before room is reserved for its values; room that fits may still not be
// found, which is a bad_alloc.
std::optional<Refusal> count_refused_at_once(const Answer& answer, std::size_t count,
                                             std::uint64_t available) {
    if (answer.failure == ReadFailure::RunsOn && is_comma_list(answer.word)) {
        // A line of a CSV file where the dialogue begins.
        return Refusal{Refused::CountList,
                       "the count of values is a list separated by commas: " + quoted(answer.word) +
                           "; the first answer is the count, then the values separated by white "
                           "space"};
    }
    if (answer.failure == ReadFailure::RunsOn) {
        return not_digits_refusal("the count of values", answer, Refused::CountNotWhole,
                                  Refused::CountNotInDigits);
    }
    if (is_negative(answer, count)) {
        return Refusal{Refused::CountNegative,
                       "the count of values cannot be negative: " + quoted(answer.word)};
    }
    if (answer.failure == ReadFailure::OutOfRange) {
        // The digits as typed: the largest size_t that extraction stores is
        // a number the user never wrote.
        return Refusal{
            Refused::CountBeyondSizeT,
            "cannot take " + quoted(answer.word) + " values: " +
                memory_needs(static_cast<double>(count) * BYTES_PER_VALUE, available, true)};
    }
    if (count > available / BYTES_PER_VALUE) {
        return Refusal{Refused::CountBeyondMemory,
                       "cannot take " + std::to_string(count) + " values: " +
                           memory_needs(static_cast<double>(count) * BYTES_PER_VALUE, available)};
    }
    return std::nullopt;
}

// Why a count that was not read was not, or nothing when it was.
std::optional<Refusal> count_refusal(const Answer& answer) {
    switch (answer.failure) {
        case ReadFailure::None:
            return std::nullopt;
        case ReadFailure::NotANumber:
            return Refusal{Refused::CountNotANumber,
                           "the count of values is not a number: " + quoted(answer.word)};
        default:
            return Refusal{Refused::CountEnded, "the input ended before the count of values"};
    }
}

// Why the values stopped after `read` of `count`.
Refusal value_refusal(std::size_t read, std::size_t count, const Answer& answer) {
    switch (answer.failure) {
        case ReadFailure::RunsOn:
            if (answer.ran_into == ',') {
                return comma_refusal(read + 1, count, answer.word);
            }
            [[fallthrough]];
        case ReadFailure::NotANumber:
            return {Refused::ValueNotANumber,
                    value_is(read + 1, count) + "not a number: " + quoted(answer.word)};
        case ReadFailure::OutOfRange:
            return {Refused::ValueOutOfRange,
                    value_is(read + 1, count) + "out of range: " + quoted(answer.word)};
        default:
            return {Refused::ValuesEnded, "the input ended after " + std::to_string(read) + " of " +
                                              std::to_string(count) + " values"};
    }
}

// Reads the values and returns why they stopped short, or nothing when all
// came. A read that fails fails the stream, so nothing after it is read.
// The last value may end the input and still be read. The values are read
// a slice at a time, each slice's memory mapped in one go before its values
// are read: cheaper than a fault per page, and a count with few values still
// costs no more than one slice.
std::optional<Refusal> read_numbers(std::size_t count, std::vector<double>& numbers, Answer& answer,
                                    std::optional<FirstPass>& twice) {
    if (twice) {
        const std::size_t read = read_first_pass(std::cin, count, *twice, answer);
        return read < count ? std::optional<Refusal>(value_refusal(read, count, answer))
                            : std::nullopt;
    }
    constexpr std::size_t SLICE = (std::size_t{1} << 20) / BYTES_PER_VALUE;
    read_values_in_parallel(std::cin, count, numbers, count * std::uint64_t{BYTES_PER_VALUE});
    while (numbers.size() < count) {
        const std::size_t slice = std::min(SLICE, count - numbers.size());
        prepare_for_writing(numbers.data() + numbers.size(), slice * BYTES_PER_VALUE);
        if (read_doubles(std::cin, numbers, slice, answer) < slice) {
            return value_refusal(numbers.size(), count, answer);
        }
    }
    return std::nullopt;
}

// Why the number of bins cannot be drawn, or nothing. `available` is what
// the values leave.
std::optional<Refusal> bins_refusal(std::size_t bin_count, std::uint64_t available,
                                    const Answer& answer) {
    if (answer.failure == ReadFailure::RunsOn) {
        return not_digits_refusal("the number of bins", answer, Refused::BinsNotWhole,
                                  Refused::BinsNotInDigits);
    }
    if (is_negative(answer, bin_count)) {
        return Refusal{Refused::BinsNegative,
                       "the number of bins cannot be negative: " + quoted(answer.word)};
    }
    const double needed = static_cast<double>(bin_count) * BYTES_PER_BIN;
    if (answer.failure == ReadFailure::OutOfRange) {
        return Refusal{Refused::BinsBeyondSizeT,
                       "cannot draw a number of bins beyond " +
                           std::to_string(std::numeric_limits<std::size_t>::digits) +
                           " bits: " + memory_needs(needed, available, true)};
    }
    if (bin_count > available / BYTES_PER_BIN) {
        return Refusal{Refused::BinsBeyondMemory, "cannot draw " + std::to_string(bin_count) +
                                                      " bins: " + memory_needs(needed, available)};
    }
    if (bin_count == 0) {
        const std::string expected = "expected a whole number of bins, at least 1";
        switch (answer.failure) {
            case ReadFailure::InputEnded:
                return Refusal{Refused::BinsEnded, expected + ", but the input ended"};
            case ReadFailure::NotANumber:
                return Refusal{Refused::BinsNotANumber,
                               expected + ", but the input was not a number"};
            default:
                return Refusal{Refused::BinsZero, expected};
        }
    }
    return std::nullopt;
}

// Memory ran out for `what`, though the figures said it would fit.
Refusal out_of_memory(std::string_view what) {
    return {Refused::OutOfMemory, "not enough memory for " + std::string(what)};
}

// Writes a refusal on a line of its own: `line_open` tells that the last
// prompt ended without a line break. The line goes out in one write, whole
// beside what others write to a standard error they share.
void refuse(bool line_open, std::string_view message) {
    std::string line = line_open ? "\nhistogram: " : "histogram: ";
    line.append(message).append(1, '\n');
    std::cerr << line;
}

// Why the chart did not reach standard output, or nothing when it did (or
// when its reader went away, which wants no more output and no complaint,
// as when the default action of SIGPIPE ends the program). The stream keeps
// no error code of its own; the failed write left it in errno.
std::optional<std::string> chart_failure() {
    std::cout.flush();
    if (std::cout) {
        return std::nullopt;
    }
    const int error = errno;
    if (error == EPIPE) {
        return std::string();
    }
    return error == 0 ? "cannot write the chart" : "cannot write the chart: " + error_text(error);
}

// Reservations up to this size are made without the figures: the run
// itself takes more (RUN_MEMORY), so no figure could refuse them and not the
// run, and reading the figures takes memory of its own for their files'
// text, which under a tight limit the input buffer has already taken.
constexpr std::uint64_t SMALL_RESERVATION = std::uint64_t{64} << 10;

// The memory a reservation of `count` items of `item_bytes` may take beyond
// the `held` bytes of the values: what the tests fix for the whole dialogue,
// or the machine's figures as they are now, since others may have taken
// memory or a limit may have fallen while the user answered.
std::uint64_t memory_for(const std::optional<std::uint64_t>& fixed, std::uint64_t held,
                         std::uint64_t count, std::uint64_t item_bytes) {
    if (fixed) {
        return *fixed - held;
    }
    if (count <= SMALL_RESERVATION / item_bytes) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return memory_available(memory_figures(), held);
}

// The dialogue, whose reads at the last prompt `reads_at_prompt` keeps also
// when memory runs out.
// The memory the count's values may take: all there is where they would
// not fit and the file they are in can be read twice (`twice` then holds a
// first pass to come), which takes no memory for them.
std::uint64_t values_memory(const std::optional<std::uint64_t>& fixed_memory, const Answer& answer,
                            std::size_t count, std::optional<FirstPass>* twice) {
    const std::uint64_t available = memory_for(fixed_memory, 0, count, BYTES_PER_VALUE);
    if (twice != nullptr && answer.failure == ReadFailure::None && !is_negative(answer, count) &&
        count > available / BYTES_PER_VALUE && can_read_twice(std::cin, count)) {
        twice->emplace();
        return std::numeric_limits<std::uint64_t>::max();
    }
    return available;
}

DialogueEnd converse(const std::optional<std::uint64_t>& fixed_memory, bool may_read_twice,
                     std::size_t& reads_at_prompt) {
    Input in;
    std::optional<FirstPass> first_pass;
    std::cerr << "Kol-vo chisel -> ";
    reads_at_prompt = input_reads(std::cin);
    Answer count_answer;
    read_whole(std::cin, in.number_count, count_answer);
    // A count that cannot be worked with at all ends the dialogue here;
    // after any other failure every later read fails at once and reads
    // nothing, the prompts go on, and the first failure is reported after
    // the last of them, a failed read of the system before any other reason
    // (even one met while the rest of a refused count was read).
    std::optional<Refusal> waiting;
    if (const int error = input_error(std::cin); error != 0) {
        waiting = read_error(error);
    } else if (std::optional<Refusal> at_once =
                   count_refused_at_once(count_answer, in.number_count,
                                         values_memory(fixed_memory, count_answer, in.number_count,
                                                       may_read_twice ? &first_pass : nullptr))) {
        return {std::move(*at_once), reads_at_prompt, std::nullopt};
    } else {
        waiting = count_refusal(count_answer);
    }
    if (!waiting && !first_pass) {
        // Room for every value is reserved, not filled: memory is touched
        // only as values come, and they are never moved while more are read.
        in.numbers.reserve(in.number_count);
    }
    std::cerr << "Vvedite chisla:" << '\n';
    if (!waiting) {
        Answer values_answer;
        waiting = read_numbers(in.number_count, in.numbers, values_answer, first_pass);
    }
    std::cerr << "vvedite kolvo bins -> ";
    reads_at_prompt = input_reads(std::cin);
    Answer bins_answer;
    read_whole(std::cin, in.bin_count, bins_answer);
    if (const int error = input_error(std::cin); error != 0) {
        waiting = read_error(error);
    } else if (!waiting) {
        waiting = bins_refusal(
            in.bin_count,
            memory_for(fixed_memory,
                       first_pass ? 0 : in.number_count * std::uint64_t{BYTES_PER_VALUE},
                       in.bin_count, BYTES_PER_BIN),
            bins_answer);
    }
    if (waiting) {
        return {std::move(*waiting), reads_at_prompt, std::nullopt};
    }
    return {std::move(in), reads_at_prompt, std::move(first_pass)};
}

}  // namespace

Input input_data() {
    DialogueEnd end = input_data(std::nullopt);
    if (const Refusal* refusal = std::get_if<Refusal>(&end.outcome)) {
        throw InputError(refusal->message);
    }
    return std::get<Input>(std::move(end.outcome));
}

DialogueEnd input_data(const std::optional<std::uint64_t>& fixed_memory, bool may_read_twice) {
    std::size_t reads_at_prompt = 0;
    try {
        return converse(fixed_memory, may_read_twice, reads_at_prompt);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
        // More values than a vector can hold (2 GiB of doubles where size_t
        // has 32 bits) do not fit in memory either.
    }
    return {out_of_memory("the values and the bins"), reads_at_prompt, std::nullopt};
}

int run_histogram() {
    const DialogueEnd end = input_data(std::nullopt, true);
    // The dialogue's answers are refused after the prompt for the count or
    // for the bins, neither of which ends with a line break; the bins are
    // made there too, before any output. The height prompt, before the
    // chart, ends with a line break.
    std::optional<std::string> failure;
    bool drawing = false;  // the chart's part, after the dialogue
    if (const Refusal* refusal = std::get_if<Refusal>(&end.outcome)) {
        failure = refusal->message;
    } else {
        const Input& in = std::get<Input>(end.outcome);
        try {
            std::vector<std::size_t> bins;
            if (end.first_pass) {
                failure = count_second_pass(std::cin, *end.first_pass, in.bin_count, bins);
            } else {
                bins = make_histogram(in.numbers, in.bin_count);
            }
            if (!failure) {
                drawing = true;
                show_histogram_svg(bins, in.bin_count);
                if (const int error = input_error(std::cin); error != 0) {
                    failure = read_error(error).message;
                } else {
                    failure = chart_failure();
                }
            }
        } catch (const std::bad_alloc&) {
            failure = out_of_memory(drawing ? "the chart" : "the values and the bins").message;
        } catch (const std::length_error&) {
            failure = out_of_memory(drawing ? "the chart" : "the values and the bins").message;
        }
    }
    if (!failure) {
        return 0;
    }
    if (!failure->empty()) {
        // What standard input read ahead goes back first, for whoever reads
        // a file on it next.
        give_back_unread(std::cin);
        // At a terminal, the line the user typed after the prompt closed it.
        refuse(!drawing && !input_closed_line(std::cin, end.reads_at_prompt), *failure);
    }
    return 1;
}
