#include "error_text.h"

#include <cstring>

// strerror speaks the language of the process locale where the C library has
// translations (glibc), and the chart switches the locale before its last
// prompt; strerror_l with the "C" locale speaks the programmer's. Where the
// build found no strerror_l (Windows' C runtimes, macOS) strerror's text is
// the same in every locale.
#if defined(HISTOGRAM_HAVE_STRERROR_L)
#include <locale.h>
#include <string.h>
#endif

std::string error_text(int error_number) {
#if defined(HISTOGRAM_HAVE_STRERROR_L)
    const locale_t classic = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (classic != locale_t{}) {
        // The text may live in the locale object: copied before it goes.
        std::string text = strerror_l(error_number, classic);
        freelocale(classic);
        return text;
    }
#endif
    return std::strerror(error_number);
}
