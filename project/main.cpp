#include "main.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <iostream>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "error_text.h"
#include "histogram.h"
#include "memory_limit.h"
#include "reader.h"
#include "svg.h"

namespace {

// A count is refused when its values cannot fit, before room is reserved
// for them; room that fits may still not be found, which is a bad_alloc.
void check_number_count(std::size_t count, std::uint64_t available) {
    if (count > available / BYTES_PER_VALUE) {
        throw InputError("cannot take " + std::to_string(count) + " values: " +
                         memory_needs(static_cast<double>(count) * BYTES_PER_VALUE, available));
    }
}

// An answer's word in a message: quoted, every byte outside printable ASCII
// escaped, so that the message stays one line of plain text.
std::string quoted(const FailedAnswer& answer) {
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

// Why the count was not read, or nothing when it was.
std::string count_refusal(const std::istream& in, const FailedAnswer& answer) {
    if (!in.fail()) {
        return {};
    }
    if (answer.text.empty()) {
        return "the input ended before the count of values";
    }
    return "the count of values is not a number: " + quoted(answer);
}

// Why the value at `position` (from 1) was not read, given the value the
// read stored: extraction stores the largest double for a number beyond it.
std::string value_refusal(std::size_t position, std::size_t count, double stored,
                          const FailedAnswer& answer) {
    if (answer.text.empty()) {
        return "the input ended after " + std::to_string(position - 1) + " of " +
               std::to_string(count) + " values";
    }
    const bool out_of_range = stored == std::numeric_limits<double>::max() ||
                              stored == std::numeric_limits<double>::lowest();
    return "value " + std::to_string(position) + " of " + std::to_string(count) +
           (out_of_range ? " is out of range: " : " is not a number: ") + quoted(answer);
}

// `available` is what the values leave.
void check_bin_count(std::size_t bin_count, std::uint64_t available, const std::istream& in) {
    // Extraction stores the largest size_t for digits beyond it.
    if (in.fail() && bin_count == std::numeric_limits<std::size_t>::max()) {
        throw InputError(
            "cannot draw a number of bins beyond " +
            std::to_string(std::numeric_limits<std::size_t>::digits) + " bits: " +
            memory_needs(static_cast<double>(bin_count) * BYTES_PER_BIN, available, true));
    }
    if (bin_count > available / BYTES_PER_BIN) {
        throw InputError("cannot draw " + std::to_string(bin_count) + " bins: " +
                         memory_needs(static_cast<double>(bin_count) * BYTES_PER_BIN, available));
    }
    if (bin_count == 0) {
        std::string message = "expected a whole number of bins, at least 1";
        if (in.fail()) {
            message += in.eof() ? ", but the input ended" : ", but the input was not a number";
        }
        throw InputError(message);
    }
}

// Reads the values and returns why they stopped short, or nothing when all
// came. A read that fails fails the stream, so nothing after it is read.
// The last value may end the input and still be read. The values are read
// a slice at a time, each slice's memory mapped in one go before its values
// are read: cheaper than a fault per page, and a count with few values still
// costs no more than one slice.
std::string read_numbers(std::size_t count, std::vector<double>& numbers) {
    constexpr std::size_t SLICE = (std::size_t{1} << 20) / sizeof(double);
    FailedAnswer answer;
    while (numbers.size() < count) {
        const std::size_t slice = std::min(SLICE, count - numbers.size());
        prepare_for_writing(numbers.data() + numbers.size(), slice * sizeof(double));
        double failed = 0.0;
        if (read_doubles(std::cin, numbers, slice, failed, answer) < slice) {
            return value_refusal(numbers.size() + 1, count, failed, answer);
        }
    }
    return {};
}

// Writes a refusal on a line of its own: `line_open` tells that the last
// prompt ended without a line break.
void refuse(bool line_open, std::string_view message, std::string_view reason = {}) {
    std::cerr << (line_open ? "\nhistogram: " : "histogram: ") << message << reason << '\n';
}

// Runs a part of the program; every failure it throws ends it with a
// refusal and the status 1. `memory_for` says what needs the most memory.
template <class Part>
int run_part(bool line_open, std::string_view memory_for, Part part) {
    try {
        part();
        return 0;
    } catch (const InputError& error) {
        refuse(line_open, error.what());
    } catch (const ReadError& error) {
        refuse(line_open, "cannot read the answers: ", error_text(error.code().value()));
    } catch (const std::bad_alloc&) {
        refuse(line_open, "not enough memory for ", memory_for);
    } catch (const std::length_error&) {
        // More values or bins than a vector can hold (2 GiB of doubles where
        // size_t has 32 bits) do not fit in memory either.
        refuse(line_open, "not enough memory for ", memory_for);
    } catch (const std::exception& error) {
        refuse(line_open, error.what());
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
    std::cerr << "histogram: cannot write the chart";
    if (error != 0) {
        std::cerr << ": " << error_text(error);
    }
    std::cerr << '\n';
    return 1;
}

}  // namespace

Input input_data() {
    Input in;
    FailedAnswer answer;
    std::cerr << "Kol-vo chisel -> ";
    read_unsigned(std::cin, in.number_count, answer);
    const std::uint64_t available = memory_available(memory_figures());
    check_number_count(in.number_count, available);
    // After a failure every later read fails at once and reads nothing; the
    // prompts go on and the first failure is reported after the last of them,
    // a failed read of the system before any other reason.
    std::string refusal = count_refusal(std::cin, answer);
    // Room for every value is reserved, not filled: memory is touched only as
    // values come, and they are never moved while more are read.
    in.numbers.reserve(in.number_count);
    std::cerr << "Vvedite chisla:" << '\n';
    if (refusal.empty()) {
        refusal = read_numbers(in.number_count, in.numbers);
    }
    std::cerr << "vvedite kolvo bins -> ";
    read_unsigned(std::cin, in.bin_count);
    check_read(std::cin);
    if (!refusal.empty()) {
        throw InputError(refusal);
    }
    check_bin_count(in.bin_count, available - in.number_count * std::uint64_t{BYTES_PER_VALUE},
                    std::cin);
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
