#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// The SVG element writer: each function writes one piece of SVG text to
// standard output, its numbers as number_text.h writes them. Its strings are
// escaped: each of & < > ' " is written as its entity (&amp; &lt; &gt; &apos;
// &quot;), so that a text or a colour never makes markup; the chart's own
// strings (counts and two colours) hold none of them, so its bytes do not
// change. A stream that has failed takes nothing more, and a write that
// standard output takes short makes it bad.
void svg_begin(double width, double height);
void svg_end();
void svg_text(double left, double baseline, std::string_view text);
void svg_rect(double x, double y, double width, double height, std::string_view stroke,
              std::string_view fill);

// Writes the bins as an SVG bar chart to standard output: one row per bin, its
// count as a label, then a bar proportional to the count, in a picture of the
// given height, or, for a height above 700, that height shared out over the
// bins (the rows below the picture are cut off). The chart of the dialogue
// below, without the dialogue: no prompt, no read, no locale switch.
void write_histogram_svg(const std::vector<std::size_t>& bins, int height);

// Asks for the desired picture height on standard error, reads it from
// standard input and writes the bins' chart as write_histogram_svg does.
// What standard input read ahead of the height goes back to it first
// (InputBuffer::sync). Writes no chart when standard input could not be read,
// which the caller then reports (input_error); takes no memory once the chart
// has begun.
void show_histogram_svg(const std::vector<std::size_t>& bins, std::size_t bin_count);
