#include "svg.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <iostream>

#include "extended.h"
#include "reader.h"

namespace {

// "Введите желаемую высоту столбца" in Windows-1251.
constexpr std::string_view HEIGHT_PROMPT =
    "\xC2\xE2\xE5\xE4\xE8\xF2\xE5\x20\xE6\xE5\xEB\xE0\xE5\xEC\xF3\xFE"
    "\x20\xE2\xFB\xF1\xEE\xF2\xF3\x20\xF1\xF2\xEE\xEB\xE1\xF6\xE0";

constexpr int IMAGE_WIDTH = 400;
constexpr int IMAGE_HEIGHT = 700;
constexpr int TEXT_LEFT = 20;
constexpr int TEXT_BASELINE = 20;
constexpr int TEXT_WIDTH = 50;
constexpr int BIN_HEIGHT = 30;
constexpr int MAX_WIDTH = 350;

constexpr std::string_view BAR_STROKE = "#00CCFF";
constexpr std::string_view BAR_FILL = "#0000FF";

// Room for an element's fixed text and its numbers, so that it is allocated once.
constexpr std::size_t ELEMENT_CAPACITY = 128;

// Each element is put together in a string and written in one piece: the
// stream's per-call overhead then comes once per element, not per piece.
void write_piece(const std::string& text) {
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Heights above the default are shared out over the bins; smaller ones,
// zero and negative ones included, are kept.
int picture_height(int answer, std::size_t bin_count) {
    if (answer > IMAGE_HEIGHT && bin_count > 0) {
        return static_cast<int>(static_cast<std::size_t>(answer) / bin_count);
    }
    return answer;
}

double largest_count(const std::vector<std::size_t>& bins) {
    double max_count = bins.empty() ? 0.0 : static_cast<double>(bins[0]);
    for (const std::size_t count : bins) {
        if (static_cast<double>(count) > max_count) {
            max_count = static_cast<double>(count);
        }
    }
    return max_count;
}

// The quotient keeps its 64-bit significand into the product; every bar is 0
// divided by 0, not a number, when all counts are 0.
double bar_width(std::size_t count, double max_count) {
    return to_double(extend(static_cast<double>(count)) / extend(max_count) *
                     extend(static_cast<double>(MAX_WIDTH)));
}

constexpr std::uint64_t SIX_DIGITS = 1000000;

// A whole number below 2^63 in the notation of "%g": its digits below 10^6,
// else six significant digits rounded half to even and an exponent. The same
// text as std::to_chars gives, in a fraction of its time; most numbers of the
// chart are whole.
void append_whole_number(std::string& text, std::uint64_t magnitude, bool negative) {
    char digits[24];
    if (negative) {
        text += '-';
    }
    if (magnitude < SIX_DIGITS) {
        text.append(digits, std::to_chars(std::begin(digits), std::end(digits), magnitude).ptr);
        return;
    }
    // Found by multiplying, not dividing: a 64-bit division is slow. Below
    // 2^63 the divisor stays at most 10^13, so 10^6 times it fits.
    int exponent = 5;
    std::uint64_t divisor = 1;
    while (magnitude >= SIX_DIGITS * divisor) {
        divisor *= 10;
        ++exponent;
    }
    std::uint64_t kept = magnitude / divisor;
    const std::uint64_t dropped = magnitude - kept * divisor;
    if (2 * dropped > divisor || (2 * dropped == divisor && kept % 2 == 1)) {
        ++kept;
    }
    if (kept == SIX_DIGITS) {
        kept /= 10;
        ++exponent;
    }
    while (kept % 10 == 0) {
        kept /= 10;  // %g drops trailing zeros
    }
    char* const end = std::to_chars(std::begin(digits), std::end(digits), kept).ptr;
    text += digits[0];
    if (end - digits > 1) {
        text += '.';
        text.append(digits + 1, end);
    }
    text += exponent < 10 ? "e+0" : "e+";
    text.append(digits, std::to_chars(std::begin(digits), std::end(digits), exponent).ptr);
}

}  // namespace

void append_number(std::string& text, double value) {
    // std::to_chars ignores the process locale, which the chart switches.
    if (std::isnan(value)) {
        text += "nan";
        return;
    }
    const double magnitude = std::fabs(value);
    if (magnitude < 0x1p63 && magnitude == std::floor(magnitude)) {
        append_whole_number(text, static_cast<std::uint64_t>(magnitude), std::signbit(value));
        return;
    }
    char digits[32];
    const auto result =
        std::to_chars(std::begin(digits), std::end(digits), value, std::chars_format::general, 6);
    text.append(digits, result.ptr);
}

std::string number_text(double value) {
    std::string text;
    append_number(text, value);
    return text;
}

void svg_begin(double width, double height) {
    std::string text = "<?xml version='1.0' encoding='UTF-8'?>\n<svg width='";
    append_number(text, width);
    text += "' height='";
    append_number(text, height);
    text += "' viewBox='0 0 ";
    append_number(text, width);
    text += ' ';
    append_number(text, height);
    text += "' xmlns='http://www.w3.org/2000/svg'>\n";
    write_piece(text);
}

void svg_end() { std::cout << "</svg>\n"; }

void svg_text(double left, double baseline, std::string_view text) {
    std::string element;
    element.reserve(ELEMENT_CAPACITY + text.size());
    element += "<text x='";
    append_number(element, left);
    element += "' y='";
    append_number(element, baseline);
    element += "'>";
    element += text;
    element += "</text>";
    write_piece(element);
}

void svg_rect(double x, double y, double width, double height, std::string_view stroke,
              std::string_view fill) {
    std::string element;
    element.reserve(ELEMENT_CAPACITY + stroke.size() + fill.size());
    element += "<rect x='";
    append_number(element, x);
    element += "' y='";
    append_number(element, y);
    element += "' width='";
    append_number(element, width);
    element += "' height='";
    append_number(element, height);
    element += "' stroke='";
    element += stroke;
    element += "' fill='";
    element += fill;
    element += "' />";
    write_piece(element);
}

void show_histogram_svg(const std::vector<std::size_t>& bins, std::size_t bin_count) {
    // The prompt is written in Windows-1251 whether or not the locale exists.
    std::setlocale(LC_ALL, "Russian");
    std::cerr << HEIGHT_PROMPT << '\n';
    int answer = IMAGE_HEIGHT;
    read_int(std::cin, answer);
    // A height that could not be read is no reason to draw the default one.
    check_read(std::cin);
    const int image_height = picture_height(answer, bin_count);

    svg_begin(IMAGE_WIDTH, image_height);
    double top = 0;
    const double max_count = largest_count(bins);
    for (const std::size_t count : bins) {
        const double width = bar_width(count, max_count);
        svg_text(TEXT_LEFT, top + TEXT_BASELINE, std::to_string(count));
        svg_rect(TEXT_WIDTH, top, width, BIN_HEIGHT, BAR_STROKE, BAR_FILL);
        top += BIN_HEIGHT;
    }
    svg_end();
}
