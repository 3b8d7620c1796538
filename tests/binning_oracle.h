#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "cxx20_shim.h"

// The bins of a list of numbers by their plain definition, slow and with
// arithmetic of its own, for the binning to be checked against: the smallest
// and the largest number found one at a time, the width (max - min) /
// bin_count and each bound min + j * width evaluated with a 64-bit
// significand per operation and rounded to double once, where it is stored,
// and every number tested against the bins from the first upward, the last
// bin taking what no earlier bin took.
//
// Nothing here calls the program's arithmetic (extended.h) or its binning,
// so that a fault in either cannot cancel out. Where long double is the x87
// extended format the hardware evaluates the bounds; elsewhere MPFR at 64
// bits does (HISTOGRAM_TEST_WITH_MPFR, where the tests link it). Without
// either, the oracle falls back on the program's own arithmetic and says so
// in INDEPENDENT: it then still checks the search of the bins, not the
// bounds.

#if defined(HISTOGRAM_TEST_WITH_MPFR)
#include <mpfr.h>
#endif
#if LDBL_MANT_DIG != 64 && !defined(HISTOGRAM_TEST_WITH_MPFR)
#include "extended.h"
#endif

namespace binning_oracle {

#if LDBL_MANT_DIG == 64
namespace x87 {

inline double bin_size(double min, double max, std::size_t bin_count) {
    const long double span = static_cast<long double>(max) - static_cast<long double>(min);
    return static_cast<double>(span / static_cast<long double>(static_cast<double>(bin_count)));
}

inline double bound(double min, std::size_t j, double bin_size) {
    return static_cast<double>(static_cast<long double>(min) +
                               static_cast<long double>(j) * static_cast<long double>(bin_size));
}

}  // namespace x87
#endif

#if defined(HISTOGRAM_TEST_WITH_MPFR)
namespace mpfr {

// A number of 64 significant bits whose exponent never overflows for the
// operands here; each operation rounds to nearest, ties to even.
class Wide {
public:
    Wide() { mpfr_init2(value_, 64); }
    Wide(const Wide&) = delete;
    Wide& operator=(const Wide&) = delete;
    ~Wide() { mpfr_clear(value_); }
    mpfr_ptr get() { return value_; }

private:
    mpfr_t value_;
};

inline double bin_size(double min, double max, std::size_t bin_count) {
    Wide a;
    Wide b;
    mpfr_set_d(a.get(), max, MPFR_RNDN);
    mpfr_set_d(b.get(), min, MPFR_RNDN);
    mpfr_sub(a.get(), a.get(), b.get(), MPFR_RNDN);
    mpfr_set_d(b.get(), static_cast<double>(bin_count), MPFR_RNDN);
    mpfr_div(a.get(), a.get(), b.get(), MPFR_RNDN);
    return mpfr_get_d(a.get(), MPFR_RNDN);
}

inline double bound(double min, std::size_t j, double bin_size) {
    Wide a;
    Wide b;
    mpfr_set_uj(a.get(), j, MPFR_RNDN);
    mpfr_set_d(b.get(), bin_size, MPFR_RNDN);
    mpfr_mul(a.get(), a.get(), b.get(), MPFR_RNDN);
    mpfr_set_d(b.get(), min, MPFR_RNDN);
    mpfr_add(a.get(), b.get(), a.get(), MPFR_RNDN);
    return mpfr_get_d(a.get(), MPFR_RNDN);
}

}  // namespace mpfr
#endif

#if LDBL_MANT_DIG == 64
inline constexpr bool INDEPENDENT = true;
using x87::bin_size;
using x87::bound;
#elif defined(HISTOGRAM_TEST_WITH_MPFR)
inline constexpr bool INDEPENDENT = true;
using mpfr::bin_size;
using mpfr::bound;
#else
inline constexpr bool INDEPENDENT = false;
inline double bin_size(double min, double max, std::size_t bin_count) {
    return to_double((extend(max) - extend(min)) / extend(static_cast<double>(bin_count)));
}
inline double bound(double min, std::size_t j, double bin_size) {
    return to_double(extend(min) + extend(j) * extend(bin_size));
}
#endif

// The smallest and the largest number, the first of equals kept: a number
// smaller than the smallest so far changes it, else one larger than the
// largest changes that. A not-a-number changes neither.
inline bool min_max(const std::vector<double>& numbers, double& min, double& max) {
    if (numbers.empty()) {
        return false;
    }
    min = numbers[0];
    max = numbers[0];
    for (const double x : numbers) {
        if (min > x) {
            min = x;
        } else if (x > max) {
            max = x;
        }
    }
    return true;
}

// The bin of `x`: the first j below the last with lo(j) <= x < lo(j + 1).
inline std::size_t bin_of(double x, double min, double bin_size, std::size_t bin_count) {
    double lo = bound(min, 0, bin_size);
    for (std::size_t j = 0; j + 1 < bin_count; ++j) {
        const double hi = bound(min, j + 1, bin_size);
        if (lo <= x && x < hi) {
            return j;
        }
        lo = hi;
    }
    return bin_count - 1;
}

// The bins, each distinct number searched once (by its bits: 0.0 and -0.0
// apart), so that many repeated numbers in many bins stay cheap to check.
// No bins at all for a bin count of 0.
inline std::vector<std::size_t> histogram(const std::vector<double>& numbers,
                                          std::size_t bin_count) {
    std::vector<std::size_t> bins(bin_count, 0);
    if (bin_count == 0) {
        return bins;
    }
    double min = 0.0;
    double max = 0.0;
    min_max(numbers, min, max);
    const double width = bin_size(min, max, bin_count);
    std::map<std::uint64_t, std::size_t> bin_by_bits;
    for (const double x : numbers) {
        const auto [found, inserted] =
            bin_by_bits.try_emplace(histogram::bit_cast<std::uint64_t>(x), 0);
        if (inserted) {
            found->second = bin_of(x, min, width, bin_count);
        }
        ++bins[found->second];
    }
    return bins;
}

}  // namespace binning_oracle
