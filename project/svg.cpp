#include "svg.h"

#include <algorithm>
#include <array>
#include <bit>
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

constexpr std::size_t NUMBER_ROOM = BarWidthTexts::NUMBER_ROOM;
// Room for an element with its numbers: one call of the stream buffer each.
constexpr std::size_t ELEMENT_ROOM = 256;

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

constexpr std::uint64_t SIX_DIGITS = 1000000;

// A whole number below 2^63 in the notation of "%g": its digits below 10^6,
// else six significant digits rounded half to even and an exponent. The same
// text as std::to_chars gives, in a fraction of its time; most numbers of the
// chart are whole.
char* format_whole_number(char* out, std::uint64_t magnitude, bool negative) {
    if (negative) {
        *out++ = '-';
    }
    if (magnitude < SIX_DIGITS) {
        return std::to_chars(out, out + NUMBER_ROOM - 1, magnitude).ptr;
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
    char digits[24]{};
    char* const end = std::to_chars(std::begin(digits), std::end(digits), kept).ptr;
    *out++ = digits[0];
    if (end - digits > 1) {
        *out++ = '.';
        out = std::copy(digits + 1, end, out);
    }
    const std::string_view exponent_sign = exponent < 10 ? "e+0" : "e+";
    out = std::copy(exponent_sign.begin(), exponent_sign.end(), out);
    return std::to_chars(out, out + 4, exponent).ptr;
}

// Writes the text of append_number to `out`, at most NUMBER_ROOM characters.
char* format_number(char* out, double value) {
    // std::to_chars ignores the process locale, which the chart switches.
    if (std::isnan(value)) {
        constexpr std::string_view NAN_TEXT = "nan";
        return std::copy(NAN_TEXT.begin(), NAN_TEXT.end(), out);
    }
    const double magnitude = std::fabs(value);
    // Tested by truncating to an integer and back, not with std::floor,
    // which the baseline x86-64 instruction set lacks and calls out for.
    if (magnitude < 0x1p63) {
        const auto whole = static_cast<std::uint64_t>(magnitude);
        if (static_cast<double>(whole) == magnitude) {
            return format_whole_number(out, whole, std::signbit(value));
        }
    }
    return std::to_chars(out, out + NUMBER_ROOM, value, std::chars_format::general, 6).ptr;
}

// Text bound for standard output, written through its stream buffer: each
// std::ostream::write builds a sentry, and an allocation per element would
// cost as much again. A failed stream takes nothing more, as with the
// sentry, and a short write marks it bad, as std::ostream::write does.
class Output {
public:
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() { flush(); }

    void put(std::string_view text) {
        if (text.size() > room_.size() - used_) {
            flush();
            if (text.size() > room_.size()) {
                write_out(text);
                return;
            }
        }
        std::copy(text.begin(), text.end(), room_.begin() + static_cast<std::ptrdiff_t>(used_));
        used_ += text.size();
    }

    void put_number(double value) {
        if (room_.size() - used_ < NUMBER_ROOM) {
            flush();
        }
        char* const start = room_.data() + used_;
        used_ += static_cast<std::size_t>(format_number(start, value) - start);
    }

    void flush() {
        write_out({room_.data(), used_});
        used_ = 0;
    }

private:
    static void write_out(std::string_view text) {
        if (text.empty() || !std::cout.good()) {
            return;
        }
        std::streambuf* const buffer = std::cout.rdbuf();
        const auto size = static_cast<std::streamsize>(text.size());
        if (buffer == nullptr || buffer->sputn(text.data(), size) != size) {
            std::cout.setstate(std::ios::badbit);
        }
    }

    std::array<char, ELEMENT_ROOM> room_{};
    std::size_t used_ = 0;
};

}  // namespace

void append_number(std::string& text, double value) {
    char digits[NUMBER_ROOM]{};
    text.append(digits, format_number(digits, value));
}

std::string number_text(double value) {
    std::string text;
    append_number(text, value);
    return text;
}

void svg_begin(double width, double height) {
    Output out;
    out.put("<?xml version='1.0' encoding='UTF-8'?>\n<svg width='");
    out.put_number(width);
    out.put("' height='");
    out.put_number(height);
    out.put("' viewBox='0 0 ");
    out.put_number(width);
    out.put(" ");
    out.put_number(height);
    out.put("' xmlns='http://www.w3.org/2000/svg'>\n");
}

void svg_end() { Output().put("</svg>\n"); }

double bar_width(std::size_t count, double max_count) {
    return to_double(extend(static_cast<double>(count)) / extend(max_count) *
                     extend(static_cast<double>(MAX_WIDTH)));
}

BarWidthTexts::BarWidthTexts(double max_count, std::size_t bin_count)
    : max_count_(max_count), slots_(std::bit_ceil(std::clamp<std::size_t>(bin_count, 2, SLOTS))) {
    // Slot i starts with the count i + 1, which belongs to another slot and
    // so never matches: no count needs to be kept out as a mark of emptiness.
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        slots_[i].count = i + 1;
    }
}

std::string_view BarWidthTexts::operator()(std::size_t count) {
    Slot& slot = slots_[count & (slots_.size() - 1)];
    if (slot.count != count) {
        slot.count = count;
        slot.length = static_cast<std::uint8_t>(
            format_number(slot.text.data(), bar_width(count, max_count_)) - slot.text.data());
    }
    return {slot.text.data(), slot.length};
}

namespace {

void put_text(Output& out, double left, double baseline, std::string_view text) {
    out.put("<text x='");
    out.put_number(left);
    out.put("' y='");
    out.put_number(baseline);
    out.put("'>");
    out.put(text);
    out.put("</text>");
}

void put_rect(Output& out, double x, double y, std::string_view width, double height,
              std::string_view stroke, std::string_view fill) {
    out.put("<rect x='");
    out.put_number(x);
    out.put("' y='");
    out.put_number(y);
    out.put("' width='");
    out.put(width);
    out.put("' height='");
    out.put_number(height);
    out.put("' stroke='");
    out.put(stroke);
    out.put("' fill='");
    out.put(fill);
    out.put("' />");
}

}  // namespace

void svg_text(double left, double baseline, std::string_view text) {
    Output out;
    put_text(out, left, baseline, text);
}

void svg_rect(double x, double y, double width, double height, std::string_view stroke,
              std::string_view fill) {
    char width_text[NUMBER_ROOM]{};
    Output out;
    put_rect(out, x, y, {width_text, format_number(width_text, width)}, height, stroke, fill);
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
    BarWidthTexts widths(max_count, bins.size());
    // A row's two elements are written as svg_text and svg_rect write them,
    // in one piece, with the width's text found once per distinct count.
    for (const std::size_t count : bins) {
        char label[24]{};
        const char* const label_end = std::to_chars(std::begin(label), std::end(label), count).ptr;
        Output out;
        put_text(out, TEXT_LEFT, top + TEXT_BASELINE, {label, label_end});
        put_rect(out, TEXT_WIDTH, top, widths(count), BIN_HEIGHT, BAR_STROKE, BAR_FILL);
        top += BIN_HEIGHT;
    }
    svg_end();
}
