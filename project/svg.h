#pragma once

#include <cstddef>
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

// Asks for the desired picture height on standard error, reads it from
// standard input and writes the bins as an SVG bar chart to standard output:
// one row per bin, its count as a label, then a bar proportional to the count.
// Throws ReadError, before writing any of the chart, when standard input
// could not be read.
void show_histogram_svg(const std::vector<std::size_t>& bins, std::size_t bin_count);
