#pragma once

#include <cfloat>
#include <cstddef>

#include "extended.h"

// The program's 64-bit-significand arithmetic and, where `long double` is the
// x87 extended format (x86), the hardware's, which the tests and benchmarks
// compare it with: two forms with the same operations, named for templates
// that instantiate both.
struct PortableForm {
    using Extended = extended::Extended;
    static Extended extend(double x) { return extended::extend(x); }
    static Extended extend(std::size_t n) { return extended::extend(n); }
};

#if LDBL_MANT_DIG == 64
#define HISTOGRAM_TEST_HAS_X87 1

namespace x87 {

struct Extended {
    long double value;
};

inline Extended operator+(Extended a, Extended b) { return {a.value + b.value}; }
inline Extended operator-(Extended a, Extended b) { return {a.value - b.value}; }
inline Extended operator*(Extended a, Extended b) { return {a.value * b.value}; }
inline Extended operator/(Extended a, Extended b) { return {a.value / b.value}; }

inline double to_double(Extended x) { return static_cast<double>(x.value); }
// Truncates toward zero; `x` must be finite, not negative and below 2^64.
inline std::size_t truncate_to_size(Extended x) { return static_cast<std::size_t>(x.value); }

}  // namespace x87

struct X87Form {
    using Extended = x87::Extended;
    static Extended extend(double x) { return {x}; }
    // Every size_t value is exact with a 64-bit significand.
    static Extended extend(std::size_t n) { return {static_cast<long double>(n)}; }
};
#endif
