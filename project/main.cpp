#include "main.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>

#include "histogram.h"
#include "reader.h"
#include "svg.h"

namespace {

void check_number_count(std::size_t count) {
    if (count > MAX_NUMBER_COUNT) {
        throw InputError("cannot take " + std::to_string(count) + " values: at most " +
                         std::to_string(MAX_NUMBER_COUNT) + " fit in memory");
    }
}

void check_bin_count(std::size_t bin_count, const std::istream& in) {
    if (bin_count > MAX_BIN_COUNT) {
        throw InputError("cannot draw " + std::to_string(bin_count) + " bins: at most " +
                         std::to_string(MAX_BIN_COUNT));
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
void read_numbers(std::size_t count, std::vector<double>& numbers) {
    while (numbers.size() < count) {
        double number = 0.0;
        // The last value may end the input and still be read.
        read_double(std::cin, number);
        if (std::cin.fail()) {
            break;
        }
        numbers.push_back(number);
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

// Only the values and the bins take much memory; both are made right after a
// prompt that ends without a line break, before any output.
int report_no_memory() {
    std::cerr << "\nhistogram: not enough memory for the values and the bins\n";
    return 1;
}

}  // namespace

Input input_data() {
    Input in;
    std::cerr << "Kol-vo chisel -> ";
    read_unsigned(std::cin, in.number_count);
    check_number_count(in.number_count);
    // Room for every value is reserved, not filled: memory is touched only as
    // values come, and they are never moved while more are read.
    in.numbers.reserve(in.number_count);
    std::cerr << "Vvedite chisla:" << '\n';
    read_numbers(in.number_count, in.numbers);
    std::cerr << "vvedite kolvo bins -> ";
    read_unsigned(std::cin, in.bin_count);
    check_bin_count(in.bin_count, std::cin);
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
    } catch (const std::bad_alloc&) {
        return report_no_memory();
    } catch (const std::length_error&) {
        // More values or bins than a vector can hold (2 GiB of doubles where
        // size_t has 32 bits) do not fit in memory either.
        return report_no_memory();
    }
    return finish_chart();
}
