// Binning with the program's 64-bit-significand arithmetic beside x87 long
// double, in one binary. make_histogram evaluates the bin bound expression
// min + j * bin_size once per bin and a bar width once per bar, so these
// show what the portable form costs where the bins are many.
//
// Both binning loops below are written once against the arithmetic's
// operations and instantiated for each form: the linear search of
// make_histogram (every bound below the number's bin, two per bin tested),
// and the search that starts at the bin the plain double quotient points to
// and corrects it against the exact bounds (two bounds per number, whatever
// the bin count): what binning would cost if each number computed its own
// bounds. make_histogram itself is measured as it is.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "extended.h"
#include "extended_forms.h"
#include "histogram.h"

namespace {

template <class Form>
double bin_width(double min, double max, std::size_t bin_count) {
    return to_double((Form::extend(max) - Form::extend(min)) /
                     Form::extend(static_cast<double>(bin_count)));
}

template <class Form>
double bin_bound(double min, std::size_t j, double bin_size) {
    return to_double(Form::extend(min) + Form::extend(j) * Form::extend(bin_size));
}

template <class Form>
std::vector<std::size_t> bin_linearly(const std::vector<double>& numbers, std::size_t bin_count) {
    std::vector<std::size_t> bins(bin_count, 0);
    double min = 0;
    double max = 0;
    find_minmax(numbers, min, max);
    const double bin_size = bin_width<Form>(min, max, bin_count);
    for (const double number : numbers) {
        std::size_t j = 0;
        while (j < bin_count - 1 && !(bin_bound<Form>(min, j, bin_size) <= number &&
                                      number < bin_bound<Form>(min, j + 1, bin_size))) {
            ++j;
        }
        ++bins[j];
    }
    return bins;
}

// Assumes finite parameters and numbers, as the benchmark's are.
template <class Form>
std::vector<std::size_t> bin_from_estimate(const std::vector<double>& numbers,
                                           std::size_t bin_count) {
    std::vector<std::size_t> bins(bin_count, 0);
    double min = 0;
    double max = 0;
    find_minmax(numbers, min, max);
    const double bin_size = bin_width<Form>(min, max, bin_count);
    const std::size_t last = bin_count - 1;
    for (const double number : numbers) {
        const double estimate = std::floor((number - min) / bin_size);
        std::size_t j = estimate < 0                           ? 0
                        : estimate > static_cast<double>(last) ? last
                                                               : static_cast<std::size_t>(estimate);
        while (j > 0 && number < bin_bound<Form>(min, j, bin_size)) {
            --j;
        }
        while (j < last && !(number < bin_bound<Form>(min, j + 1, bin_size))) {
            ++j;
        }
        ++bins[j];
    }
    return bins;
}

std::vector<double> random_numbers(std::size_t count) {
    std::mt19937_64 random(42);
    std::normal_distribution<double> distribution(0.0, 1000.0);
    std::vector<double> numbers(count);
    for (double& number : numbers) {
        number = distribution(random);
    }
    return numbers;
}

constexpr std::size_t NUMBER_COUNT = 1000000;

// The loops above must bin as make_histogram does; checked on a few numbers,
// since its linear search is slow with many bins.
bool same_bins_as_make_histogram(std::vector<std::size_t> (*binning)(const std::vector<double>&,
                                                                     std::size_t),
                                 std::size_t bin_count) {
    const std::vector<double> numbers = random_numbers(200);
    return binning(numbers, bin_count) == make_histogram(numbers, bin_count);
}

template <class Form>
void BM_bin_linearly(benchmark::State& state) {
    const std::vector<double> numbers = random_numbers(NUMBER_COUNT);
    const auto bin_count = static_cast<std::size_t>(state.range(0));
    if (!same_bins_as_make_histogram(bin_linearly<Form>, bin_count)) {
        state.SkipWithError("the bins differ from make_histogram's");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(bin_linearly<Form>(numbers, bin_count));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * numbers.size()));
}

template <class Form>
void BM_bin_from_estimate(benchmark::State& state) {
    const std::vector<double> numbers = random_numbers(NUMBER_COUNT);
    const auto bin_count = static_cast<std::size_t>(state.range(0));
    if (!same_bins_as_make_histogram(bin_from_estimate<Form>, bin_count)) {
        state.SkipWithError("the bins differ from make_histogram's");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(bin_from_estimate<Form>(numbers, bin_count));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * numbers.size()));
}

void BM_make_histogram(benchmark::State& state) {
    const std::vector<double> numbers = random_numbers(NUMBER_COUNT);
    const auto bin_count = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(make_histogram(numbers, bin_count));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * numbers.size()));
}

// The bin bound alone, over changing operands.
template <class Form>
void BM_bin_bound(benchmark::State& state) {
    const std::vector<double> numbers = random_numbers(4096);
    std::size_t i = 0;
    for (auto _ : state) {
        const double min = numbers[i % 4096];
        const double size = numbers[(i + 1) % 4096];
        benchmark::DoNotOptimize(bin_bound<Form>(min, i, size));
        ++i;
    }
}

template <class Form>
void BM_bar_width(benchmark::State& state) {
    std::size_t count = 0;
    for (auto _ : state) {
        ++count;
        benchmark::DoNotOptimize(to_double(Form::extend(static_cast<double>(count & 1023)) /
                                           Form::extend(1023.0) * Form::extend(350.0)));
    }
}

#if defined(HISTOGRAM_TEST_HAS_X87)
BENCHMARK(BM_bin_linearly<X87Form>)->Arg(10)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_bin_linearly<PortableForm>)->Arg(10)->Unit(benchmark::kMillisecond);
#if defined(HISTOGRAM_TEST_HAS_X87)
BENCHMARK(BM_bin_from_estimate<X87Form>)->Arg(10)->Arg(100000)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_bin_from_estimate<PortableForm>)->Arg(10)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_make_histogram)->Arg(10)->Arg(100000)->Unit(benchmark::kMillisecond);
#if defined(HISTOGRAM_TEST_HAS_X87)
BENCHMARK(BM_bin_bound<X87Form>);
#endif
BENCHMARK(BM_bin_bound<PortableForm>);
#if defined(HISTOGRAM_TEST_HAS_X87)
BENCHMARK(BM_bar_width<X87Form>);
#endif
BENCHMARK(BM_bar_width<PortableForm>);

}  // namespace

BENCHMARK_MAIN();
