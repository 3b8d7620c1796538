#include "text.h"

#include <algorithm>
#include <iostream>
#include <string>

#include "extended.h"

namespace {

constexpr std::size_t SCALE_LIMIT = 76;

// Counts of three digits and more have no label, so their bars start in the
// first column.
void write_label(std::size_t procent) {
    if (procent < 10) {
        std::cout << "  " << procent << " | ";
    } else if (procent < 100) {
        std::cout << " " << procent << " | ";
    }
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
        std::cout << std::string(bar_length(*bin, max_count), '*') << '\n';
        std::cout.flush();
    }
}
