#include "memory_text.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>

namespace {

// A positive amount to the nearest whole number, halves up, as std::round
// has it, without the maths library: its one call here would make libm a
// library the program loads at its start. Capped far below 2^64.
std::uint64_t rounded_half_up(double amount) {
    constexpr double CAP = 9e18;
    if (!(amount < CAP)) {
        return static_cast<std::uint64_t>(CAP);
    }
    auto whole = static_cast<std::uint64_t>(amount);
    // Exact: below 2^53 the fraction is, and above it there is none.
    if (amount - static_cast<double>(whole) >= 0.5) {
        ++whole;
    }
    return whole;
}

}  // namespace

std::string memory_text(double bytes, int decimals) {
    if (bytes < 1024) {
        return std::to_string(static_cast<std::uint64_t>(bytes)) + " bytes";
    }
    static const char* const UNITS[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    decimals = std::clamp(decimals, 0, 6);
    std::uint64_t scale = 1;
    for (int k = 0; k < decimals; ++k) {
        scale *= 10;
    }
    std::size_t unit = 0;
    double amount = bytes / 1024;
    // The amount as written, in units of its last decimal; an amount that
    // rounds up to 1024 goes on to the next unit. Amounts of memory are at
    // most a few hundred EiB (2^64 bins of 16 bytes): far within int64.
    std::uint64_t scaled = 0;
    for (;;) {
        scaled = rounded_half_up(amount * static_cast<double>(scale));
        if (scaled < 1024 * scale || unit + 1 == std::size(UNITS)) {
            break;
        }
        amount /= 1024;
        ++unit;
    }
    // Written without the locale's decimal separator.
    std::string text = std::to_string(scaled / scale);
    if (decimals > 0) {
        // Leading zeros of the fraction come from the 1 of `scale` before it.
        const std::string fraction = std::to_string(scale + scaled % scale);
        text += '.';
        text.append(fraction, 1);
    }
    return text + " " + UNITS[unit];
}

namespace {

// Every byte of an amount, for two amounts that no number of decimals tells
// apart.
std::string bytes_text(double bytes) {
    constexpr double BEYOND_UINT64 = 18446744073709551616.0;
    if (bytes >= BEYOND_UINT64) {
        return "more than " + std::to_string(std::numeric_limits<std::uint64_t>::max()) + " bytes";
    }
    return std::to_string(static_cast<std::uint64_t>(bytes)) + " bytes";
}

}  // namespace

std::string memory_needs(double needed, std::uint64_t available, bool at_least) {
    const auto there = static_cast<double>(available);
    std::string need_text = memory_text(needed);
    std::string there_text = memory_text(there);
    for (int decimals = 2; need_text == there_text && decimals <= 3; ++decimals) {
        need_text = memory_text(needed, decimals);
        there_text = memory_text(there, decimals);
    }
    if (need_text == there_text) {
        need_text = bytes_text(needed);
        there_text = std::to_string(available) + " bytes";
    }
    return (at_least ? "they need more than " : "they need ") + need_text + " of memory, and " +
           there_text + " is available";
}
