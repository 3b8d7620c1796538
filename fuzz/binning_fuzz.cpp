// Binning against its plain linear search of the bins, make_histogram_linear:
// the same counts for any finite numbers and any bin count up to 2^20.
//
// Input: one byte and three bytes choose the bin count (1 up to 2^20, small
// counts as likely as large ones; larger counts make most runs slow, since
// the linear search tests every bin, without finding more), and the first
// byte's top bit whether the numbers are repeated until there are as many as
// bins (then at most 2^14 bins, which keeps a run short); two doubles, an
// offset and a scale, set a grid; then each number is either a point of that
// grid (one byte: offset plus a small multiple of the scale, so that numbers
// fall on bounds and repeat) or eight bytes of a double taken as they are.
// Numbers that are not finite, which the reader never produces, are left out.
//
// Repeated numbers fill many bins with large counts, as a large input does;
// the linear search then runs once per distinct number.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "histogram.h"
#include "linear_reference.h"
#include "require.h"

namespace {

// A run tests at most this many bounds per distinct number, so that large bin
// counts come with few numbers and every run stays short.
constexpr std::size_t MAX_BOUND_TESTS = std::size_t{1} << 18;
constexpr unsigned MAX_BIN_COUNT_BITS = 20;
constexpr unsigned MAX_REPEATED_BIN_COUNT_BITS = 14;

struct Bytes {
    const std::uint8_t* data;
    std::size_t size;

    bool take(void* out, std::size_t n) {
        if (size < n) {
            return false;
        }
        std::memcpy(out, data, n);
        data += n;
        size -= n;
        return true;
    }
};

double finite_or(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes bytes{data, size};
    std::uint8_t shift = 0;
    std::uint8_t count_bytes[3] = {};
    double offset = 0.0;
    double scale = 1.0;
    if (!bytes.take(&shift, 1) || !bytes.take(count_bytes, 3) || !bytes.take(&offset, 8) ||
        !bytes.take(&scale, 8)) {
        return -1;
    }
    const std::size_t raw_count = std::size_t{count_bytes[0]} | std::size_t{count_bytes[1]} << 8 |
                                  std::size_t{count_bytes[2]} << 16;
    const bool repeated = (shift & 0x80) != 0;
    const unsigned bits =
        (shift & 0x7F) % ((repeated ? MAX_REPEATED_BIN_COUNT_BITS : MAX_BIN_COUNT_BITS) + 1);
    const std::size_t bin_count = 1 + raw_count % (std::size_t{1} << bits);
    offset = finite_or(offset, 0.0);
    scale = finite_or(scale, 1.0);

    std::vector<double> numbers;
    const std::size_t max_numbers = std::max<std::size_t>(1, MAX_BOUND_TESTS / bin_count);
    for (std::uint8_t tag = 0; numbers.size() < max_numbers && bytes.take(&tag, 1);) {
        double number = 0.0;
        if (tag < 0xF0) {
            number = offset + static_cast<double>(tag % 64 - 32) * scale;
        } else if (!bytes.take(&number, 8)) {
            break;
        }
        if (std::isfinite(number)) {
            numbers.push_back(number);
        }
    }

    if (repeated && !numbers.empty()) {
        for (std::size_t i = 0; numbers.size() < bin_count; ++i) {
            numbers.push_back(numbers[i]);
        }
    }

    const std::vector<std::size_t> bins = make_histogram(numbers, bin_count);
    require(bins == linear_bins_per_value(numbers, bin_count),
            "bins differ from the linear search");
    return 0;
}
