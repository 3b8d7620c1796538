#include "text.h"

#include <algorithm>
#include <iostream>
#include <string_view>

#include "extended.h"
#include "number_text.h"

namespace {

constexpr std::size_t SCALE_LIMIT = 76;

// No bar is longer: a largest count up to the limit draws every bar at its
// count, a larger one scales every bar to at most the limit.
constexpr std::string_view LONGEST_BAR =
    "****************************************************************************";
static_assert(LONGEST_BAR.size() == SCALE_LIMIT);

// Counts of three digits and more have no label, so their bars start in the
// first column.
void write_label(std::size_t procent) {
    if (procent >= 100) {
        return;
    }
    char digits[NUMBER_TEXT_ROOM];
    // By its length: libc++ 13 (emscripten's) has no string_view of two
    // pointers.
    const char* const end = write_count(digits, procent);
    const std::string_view count{digits, static_cast<std::size_t>(end - digits)};
    std::cout << (procent < 10 ? "  " : " ") << count << " | ";
}

// The quotient keeps its 64-bit significand into the product, which is then
// truncated: 29 of 76 gives 28, not 29.
std::size_t bar_length(std::size_t count, std::size_t max_count) {
    if (max_count <= SCALE_LIMIT) {
        return count;
    }
    return truncate_to_size(extend(count) / extend(max_count) * extend(SCALE_LIMIT));
}

}  // namespace

void show_histogram_text(const std::vector<std::size_t>& bins, std::size_t bin_count) {
    // A bin count beyond the bins given draws the bins that exist.
    const auto shown = bins.begin() + static_cast<std::ptrdiff_t>(std::min(bin_count, bins.size()));
    const std::size_t max_count =
        bins.begin() == shown ? 0 : *std::max_element(bins.begin(), shown);
    for (auto bin = bins.begin(); bin != shown; ++bin) {
        write_label(*bin);
        std::cout << LONGEST_BAR.substr(0, bar_length(*bin, max_count)) << '\n';
        std::cout.flush();
    }
}
