#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The text of a double in an SVG document: six significant digits in the
// notation of "%g", rounded to nearest with ties to even, always with a point
// as decimal separator, and "nan" for every not-a-number value.
std::string number_text(double value);
// Appends the same text to `text`.
void append_number(std::string& text, double value);

// The SVG element writer: each function writes one piece of SVG text to
// standard output. Strings are written verbatim.
void svg_begin(double width, double height);
void svg_end();
void svg_text(double left, double baseline, std::string_view text);
void svg_rect(double x, double y, double width, double height, std::string_view stroke,
              std::string_view fill);

// The width of a count's bar, count / max_count * 350 with the quotient kept
// to a 64-bit significand into the product; every bar is 0 divided by 0, not
// a number, when all counts are 0.
double bar_width(std::size_t count, double max_count);

// The text of bar_width(count, max_count) for one chart's largest count.
// Bars of equal counts have equal widths, and the width's division and its
// text are the dear part of a row (the portable form's division most of
// all): the texts of counts already seen are kept in a table of at most
// 4096 slots, each holding the last count whose low bits select it.
class BarWidthTexts {
public:
    BarWidthTexts(double max_count, std::size_t bin_count);
    // The text stays valid until the next call; it starts NUMBER_ROOM
    // readable characters.
    std::string_view operator()(std::size_t count);

    // More than the longest text of a number, "-1.79769e+308".
    static constexpr std::size_t NUMBER_ROOM = 23;

private:
    static constexpr std::size_t SLOTS = 4096;
    struct Slot {
        std::size_t count = 0;
        std::uint8_t length = 0;
        std::array<char, NUMBER_ROOM> text{};
    };
    double max_count_;
    std::vector<Slot> slots_;
};

// Asks for the desired picture height on standard error, reads it from
// standard input and writes the bins as an SVG bar chart to standard output:
// one row per bin, its count as a label, then a bar proportional to the count.
// Throws ReadError, before writing any of the chart, when standard input
// could not be read.
void show_histogram_svg(const std::vector<std::size_t>& bins, std::size_t bin_count);
