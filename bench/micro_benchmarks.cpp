// Micro benchmarks of the program's three stages: reading numbers, binning
// them and writing the chart.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "histogram.h"
#include "reader.h"
#include "svg.h"

namespace {

// The generator is seeded with 42 on each call, so equal counts give equal numbers and the reader
// and the standard extractor convert the same values.
std::vector<double> normal_numbers(std::size_t count) {
    std::mt19937_64 random(42);
    std::normal_distribution<double> normal(0, 1);
    std::vector<double> numbers(count);
    for (double& x : numbers) {
        x = normal(random);
    }
    return numbers;
}

// Numbers as a user pipes them: by default the shortest text that reads back
// exactly (17 digits, beyond the reader's short path), or with six decimals
// as measurements are often written (the end-to-end benchmark's inputs).
std::string numbers_text(std::size_t count, const char* format = "%.17g\n") {
    std::string text;
    // A format has to fit 31 characters and the NUL: snprintf returns the length it wanted, and
    // append would read that many. The longest "%.17g\n" takes 25: sign, 17 digits, point, five
    // for an exponent such as e-308, and the line break.
    char piece[32];
    for (const double x : normal_numbers(count)) {
        text.append(piece, static_cast<std::size_t>(std::snprintf(piece, sizeof piece, format, x)));
    }
    return text;
}

constexpr std::size_t READ_COUNT = 1000000;

// Hands out a text in one get area without copying it, so that the reads
// alone are timed.
class TextBuffer : public std::streambuf {
public:
    // The text must outlive the buffer, which points into it. With no underflow of its own, the
    // end of the get area is the end of the input.
    explicit TextBuffer(std::string& text) {
        setg(text.data(), text.data(), text.data() + text.size());
    }
};

void BM_ReadDouble(benchmark::State& state) {
    std::string text = numbers_text(READ_COUNT);
    for (auto _ : state) {
        TextBuffer buffer(text);
        std::istream in(&buffer);
        std::vector<double> value;
        Answer answer;
        double sum = 0;
        // One value per call, so the cost of a call is paid for each number; clear() keeps the
        // vector's capacity for the next one.
        while (read_doubles(in, value, 1, answer) == 1) {
            sum += value.back();
            value.clear();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * READ_COUNT));
}
BENCHMARK(BM_ReadDouble)->Unit(benchmark::kMillisecond);

// The program's loop: all values in one call, into room reserved for them.
void read_doubles_of(benchmark::State& state, std::string text) {
    for (auto _ : state) {
        TextBuffer buffer(text);
        std::istream in(&buffer);
        std::vector<double> values;
        // Reserved inside the timed loop, so each iteration also pays for a fresh allocation.
        values.reserve(READ_COUNT);
        Answer answer;
        benchmark::DoNotOptimize(read_doubles(in, values, READ_COUNT, answer));
        // The returned count alone would not keep the stored values in use; handing over their
        // address does.
        benchmark::DoNotOptimize(values.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * READ_COUNT));
}
void BM_ReadDoubles(benchmark::State& state) { read_doubles_of(state, numbers_text(READ_COUNT)); }
BENCHMARK(BM_ReadDoubles)->Unit(benchmark::kMillisecond);

// Shorter text per number (1.5 becomes 1.500000), so compare this with BM_ReadDoubles by items per
// second rather than bytes.
void BM_ReadDoublesSixDecimals(benchmark::State& state) {
    read_doubles_of(state, numbers_text(READ_COUNT, "%.6f\n"));
}
BENCHMARK(BM_ReadDoublesSixDecimals)->Unit(benchmark::kMillisecond);

// The standard extractor on the same text, for comparison.
void BM_ExtractDouble(benchmark::State& state) {
    const std::string text = numbers_text(READ_COUNT);
    for (auto _ : state) {
        // The stream copies the text, and that copy is timed here, unlike with TextBuffer.
        std::istringstream in(text);
        double value = 0;
        double sum = 0;
        while (in >> value) {
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * READ_COUNT));
}
BENCHMARK(BM_ExtractDouble)->Unit(benchmark::kMillisecond);

constexpr std::size_t BIN_NUMBER_COUNT = 1000000;

// The same million numbers for each bin count: on average 100000, 1000 and 10 numbers a bin.
void BM_MakeHistogram(benchmark::State& state) {
    const std::vector<double> numbers = normal_numbers(BIN_NUMBER_COUNT);
    const auto bin_count = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(make_histogram(numbers, bin_count));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * BIN_NUMBER_COUNT));
}
BENCHMARK(BM_MakeHistogram)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Keeps the last piece of what is written and counts the bytes, standing in
// for standard output.
class DiscardingBuffer : public std::streambuf {
public:
    DiscardingBuffer() : area_(1 << 16) { setp(area_.data(), area_.data() + area_.size()); }
    // Full areas already counted plus what is pending in the current one: after 70000 bytes, 65536
    // + 4464.
    std::size_t written() const { return written_ + static_cast<std::size_t>(pptr() - pbase()); }

protected:
    int_type overflow(int_type c) override {
        // Counted before setp, which moves pptr back to pbase and would lose the figure.
        written_ += static_cast<std::size_t>(pptr() - pbase());
        setp(area_.data(), area_.data() + area_.size());
        // An eof argument brings no character to store. Otherwise sputc finds the area just
        // emptied and does not come back here.
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            sputc(traits_type::to_char_type(c));
        }
        // Never eof, which the stream would take for a failed write.
        return traits_type::not_eof(c);
    }

private:
    std::vector<char> area_;
    std::size_t written_ = 0;
};

void BM_ShowHistogramSvg(benchmark::State& state) {
    const auto bin_count = static_cast<std::size_t>(state.range(0));
    const std::vector<std::size_t> bins =
        make_histogram(normal_numbers(BIN_NUMBER_COUNT), bin_count);
    DiscardingBuffer out;
    std::stringbuf err;
    // The standard streams are global and these buffers local, so the old ones must be back before
    // returning; the benchmark library itself reports on std::cout.
    std::streambuf* const old_out = std::cout.rdbuf(&out);
    std::streambuf* const old_err = std::cerr.rdbuf(&err);
    std::streambuf* const old_in = std::cin.rdbuf();
    for (auto _ : state) {
        // A new buffer each time, since the previous iteration used up its answer.
        std::stringbuf height("300", std::ios::in);
        std::cin.rdbuf(&height);
        std::cin.clear();
        show_histogram_svg(bins, bin_count);
        // Keeps the text on standard error from piling up over the iterations.
        err.str("");
    }
    std::cin.rdbuf(old_in);
    std::cout.rdbuf(old_out);
    std::cerr.rdbuf(old_err);
    // Already the total over all iterations, so it is not multiplied by their number.
    state.SetBytesProcessed(static_cast<std::int64_t>(out.written()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * bin_count));
}
BENCHMARK(BM_ShowHistogramSvg)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
