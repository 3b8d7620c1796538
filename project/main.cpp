#include "main.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <system_error>

#include "histogram.h"
#include "memory_limit.h"
#include "reader.h"
#include "svg.h"

namespace {

std::string memory_needs(std::size_t count, std::size_t bytes_each, std::uint64_t available) {
    // In floating point: a count typed with a minus sign wraps around to
    // nearly 2^64, whose bytes no integer holds.
    return "they need " +
           memory_text(static_cast<double>(count) * static_cast<double>(bytes_each)) +
           " of memory, and " + memory_text(static_cast<double>(available)) + " is available";
}

// A count is refused when its values cannot fit, before room is reserved
// for them; room that fits may still not be found, which is a bad_alloc.
void check_number_count(std::size_t count, std::uint64_t available) {
    if (count > available / BYTES_PER_VALUE) {
        throw InputError("cannot take " + std::to_string(count) +
                         " values: " + memory_needs(count, BYTES_PER_VALUE, available));
    }
}

// `available` is what the values leave.
void check_bin_count(std::size_t bin_count, std::uint64_t available, const std::istream& in) {
    if (bin_count > available / BYTES_PER_BIN) {
        throw InputError("cannot draw " + std::to_string(bin_count) +
                         " bins: " + memory_needs(bin_count, BYTES_PER_BIN, available));
    }
    if (bin_count == 0) {
        std::string message = "expected a whole number of bins, at least 1";
        if (in.fail()) {
            message += in.eof() ? ", but the input ended" : ", but the input was not a number";
        }
        throw InputError(message);
    }
}

// A read that fails (or finds the input ended) fails the stream, and with it
// the number of bins read next: a dialogue that gets as far as the bins has
// read every value.
// The last value may end the input and still be read. The values are read
// a slice at a time, each slice's memory mapped in one go before its values
// are read: cheaper than a fault per page, and a count with few values still
// costs no more than one slice.
void read_numbers(std::size_t count, std::vector<double>& numbers) {
    constexpr std::size_t SLICE = (std::size_t{1} << 20) / sizeof(double);
    while (numbers.size() < count) {
        const std::size_t slice = std::min(SLICE, count - numbers.size());
        prepare_for_writing(numbers.data() + numbers.size(), slice * sizeof(double));
        if (read_doubles(std::cin, numbers, slice) < slice) {
            break;
        }
    }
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
        std::cerr << ": " << std::strerror(error);
    }
    std::cerr << '\n';
    return 1;
}

}  // namespace

Input input_data() {
    Input in;
    std::cerr << "Kol-vo chisel -> ";
    read_unsigned(std::cin, in.number_count);
    const std::uint64_t available = memory_available(memory_figures());
    check_number_count(in.number_count, available);
    // Room for every value is reserved, not filled: memory is touched only as
    // values come, and they are never moved while more are read.
    in.numbers.reserve(in.number_count);
    std::cerr << "Vvedite chisla:" << '\n';
    read_numbers(in.number_count, in.numbers);
    std::cerr << "vvedite kolvo bins -> ";
    read_unsigned(std::cin, in.bin_count);
    check_bin_count(in.bin_count, available - in.number_count * std::uint64_t{BYTES_PER_VALUE},
                    std::cin);
    return in;
}

int run_histogram() {
    try {
        const Input in = input_data();
        const auto bins = make_histogram(in.numbers, in.bin_count);
        show_histogram_svg(bins, in.bin_count);
    } catch (const InputError& error) {
        // Every refused answer follows a prompt that ends without a line break.
        std::cerr << "\nhistogram: " << error.what() << '\n';
        return 1;
    } catch (const std::system_error& error) {
        // Standard input failed (not ended) while an answer was read.
        std::cerr << "\nhistogram: cannot read the input: " << error.code().message() << '\n';
        return 1;
    } catch (const std::bad_alloc&) {
        // Only the values and the bins take much memory; both are made right
        // after a prompt that ends without a line break, before any output.
        std::cerr << "\nhistogram: not enough memory for the values and the bins\n";
        return 1;
    }
    return finish_chart();
}
