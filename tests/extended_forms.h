#pragma once

#include <cstddef>

#include "extended.h"

// The two forms of the 64-bit-significand arithmetic, named for templates
// that tests and benchmarks instantiate for both.
struct PortableForm {
    using Extended = extended_portable::Extended;
    static Extended extend(double x) { return extended_portable::extend(x); }
    static Extended extend(std::size_t n) { return extended_portable::extend(n); }
};

#if defined(HISTOGRAM_HAS_X87_EXTENDED)
struct X87Form {
    using Extended = extended_x87::Extended;
    static Extended extend(double x) { return extended_x87::extend(x); }
    static Extended extend(std::size_t n) { return extended_x87::extend(n); }
};
#endif
