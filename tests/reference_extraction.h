#pragma once

#include <cstddef>
#include <istream>
#include <type_traits>
#include <version>

#include "number_grammar.h"

// The reader reads numbers by one grammar on every platform, that of
// libstdc++'s stream extraction (reader.h), so that charts do not depend on
// the standard library. Tests and fuzzers take the standard library's own
// `operator>>` as their reference only where it is libstdc++'s: others read
// some texts otherwise (libc++ 14 takes "0x1A" as 26 and "inf" as an
// infinity, gives an infinity for "1e400" and fails "1e-400"). Elsewhere the
// reader's own grammar, reading one character at a time, is the reference:
// what is compared there is the fast loop and how the text is handed out, and
// the fixed tables of tests/reader_test.cpp check the grammar (its random
// comparison with extraction skips itself there, saying so). libstdc++ on
// Windows leaves the conversion to the C runtime, which reads long texts
// otherwise (it gives the smallest normal for subnormals, and overflows or
// underflows on 100000 digits that an exponent brings back into range), so
// there too the grammar is the reference.
#if defined(__GLIBCXX__) && !defined(_WIN32)
inline constexpr bool EXTRACTION_IS_REFERENCE = true;
#else
inline constexpr bool EXTRACTION_IS_REFERENCE = false;
#endif

// Reads `value` as the reference does.
template <class T>
std::istream& reference_read(std::istream& in, T& value) {
    Answer answer;
    if constexpr (EXTRACTION_IS_REFERENCE) {
        in >> value;
    } else if constexpr (std::is_same_v<T, double>) {
        extract_double(in, value, answer);
    } else if constexpr (std::is_same_v<T, int>) {
        extract_int(in, value);
    } else {
        static_assert(std::is_same_v<T, std::size_t>);
        extract_unsigned(in, value, answer);
    }
    return in;
}
