#include "svg.h"

#include <charconv>
#include <clocale>
#include <cmath>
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

// Number texts are short enough to stay in the string's own storage.
void write_number(double value) { std::cout << number_text(value); }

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

}  // namespace

std::string number_text(double value) {
    // std::to_chars ignores the process locale, which the chart switches.
    if (std::isnan(value)) {
        return "nan";
    }
    char text[32];
    const auto result =
        std::to_chars(std::begin(text), std::end(text), value, std::chars_format::general, 6);
    return {text, result.ptr};
}

void svg_begin(double width, double height) {
    std::cout << "<?xml version='1.0' encoding='UTF-8'?>\n";
    std::cout << "<svg ";
    std::cout << "width='";
    write_number(width);
    std::cout << "' ";
    std::cout << "height='";
    write_number(height);
    std::cout << "' ";
    std::cout << "viewBox='0 0 ";
    write_number(width);
    std::cout << " ";
    write_number(height);
    std::cout << "' ";
    std::cout << "xmlns='http://www.w3.org/2000/svg'>\n";
}

void svg_end() { std::cout << "</svg>\n"; }

void svg_text(double left, double baseline, std::string_view text) {
    std::cout << "<text x='";
    write_number(left);
    std::cout << "' y='";
    write_number(baseline);
    std::cout << "'>" << text << "</text>";
}

void svg_rect(double x, double y, double width, double height, std::string_view stroke,
              std::string_view fill) {
    std::cout << "<rect x='";
    write_number(x);
    std::cout << "' y='";
    write_number(y);
    std::cout << "' width='";
    write_number(width);
    std::cout << "' height='";
    write_number(height);
    std::cout << "' stroke='" << stroke << "' fill='" << fill << "' />";
}

void show_histogram_svg(const std::vector<std::size_t>& bins, std::size_t bin_count) {
    // The prompt is written in Windows-1251 whether or not the locale exists.
    std::setlocale(LC_ALL, "Russian");
    std::cerr << HEIGHT_PROMPT << '\n';
    int answer = IMAGE_HEIGHT;
    read_int(std::cin, answer);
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
