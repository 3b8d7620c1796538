#include "svg.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <string>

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

// The markup between the numbers and texts of the elements.
constexpr std::string_view TEXT_OPEN = "<text x='";
constexpr std::string_view Y_ATTRIBUTE = "' y='";
constexpr std::string_view TEXT_CONTENT = "'>";
constexpr std::string_view TEXT_CLOSE = "</text>";
constexpr std::string_view RECT_OPEN = "<rect x='";
constexpr std::string_view WIDTH_ATTRIBUTE = "' width='";
constexpr std::string_view HEIGHT_ATTRIBUTE = "' height='";
constexpr std::string_view STROKE_ATTRIBUTE = "' stroke='";
constexpr std::string_view FILL_ATTRIBUTE = "' fill='";
constexpr std::string_view RECT_CLOSE = "' />";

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
template <std::size_t ROOM>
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

    void put_number(double value) { written(format_number(space(NUMBER_ROOM), value)); }

    // Where `size` characters may be written (size <= ROOM), to be handed
    // back with `written`.
    char* space(std::size_t size) {
        if (room_.size() - used_ < size) {
            flush();
        }
        return room_.data() + used_;
    }
    void written(const char* end) { used_ = static_cast<std::size_t>(end - room_.data()); }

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

    std::array<char, ROOM> room_;  // written before it is read
    std::size_t used_ = 0;
};

using ElementOutput = Output<ELEMENT_ROOM>;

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
    ElementOutput out;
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

void svg_end() { ElementOutput().put("</svg>\n"); }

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

void put_text(ElementOutput& out, double left, double baseline, std::string_view text) {
    out.put(TEXT_OPEN);
    out.put_number(left);
    out.put(Y_ATTRIBUTE);
    out.put_number(baseline);
    out.put(TEXT_CONTENT);
    out.put(text);
    out.put(TEXT_CLOSE);
}

void put_rect(ElementOutput& out, double x, double y, std::string_view width, double height,
              std::string_view stroke, std::string_view fill) {
    out.put(RECT_OPEN);
    out.put_number(x);
    out.put(Y_ATTRIBUTE);
    out.put_number(y);
    out.put(WIDTH_ATTRIBUTE);
    out.put(width);
    out.put(HEIGHT_ATTRIBUTE);
    out.put_number(height);
    out.put(STROKE_ATTRIBUTE);
    out.put(stroke);
    out.put(FILL_ATTRIBUTE);
    out.put(fill);
    out.put(RECT_CLOSE);
}

// A fixed text of the chart's rows in room that is copied whole: a copy of
// a constant size is a few register moves, one of a varying size a call.
class Piece {
public:
    static constexpr std::size_t ROOM = 64;

    explicit Piece(std::string_view text) : size_(std::min(text.size(), ROOM)) {
        std::copy_n(text.begin(), size_, text_.begin());
    }
    // Writes ROOM characters at `out`, of which the piece's are kept.
    char* copy_to(char* out) const {
        std::memcpy(out, text_.data(), ROOM);
        return out + size_;
    }

private:
    std::array<char, ROOM> text_{};
    std::size_t size_;
};

std::string concatenated(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts) {
        text += part;
    }
    return text;
}

// The fixed texts of a row, what put_text and put_rect write between the
// row's label, its two y positions and its width: the same bytes, since the
// left edges, the bar's height and colours are the same in every row.
struct RowPieces {
    Piece text_open{concatenated({TEXT_OPEN, number_text(TEXT_LEFT), Y_ATTRIBUTE})};
    Piece text_content{TEXT_CONTENT};
    Piece rect_open{concatenated({TEXT_CLOSE, RECT_OPEN, number_text(TEXT_WIDTH), Y_ATTRIBUTE})};
    Piece width_attribute{WIDTH_ATTRIBUTE};
    Piece rect_close{concatenated({HEIGHT_ATTRIBUTE, number_text(BIN_HEIGHT), STROKE_ATTRIBUTE,
                                   BAR_STROKE, FILL_ATTRIBUTE, BAR_FILL, RECT_CLOSE})};
};

// Room for a row, with what the whole copies write beyond it.
constexpr std::size_t ROW_ROOM = 512;
// The rows are handed to the stream buffer in pieces of this size.
constexpr std::size_t CHART_ROOM = std::size_t{1} << 16;

// Writes a row as put_text and put_rect write its two elements.
char* write_row(char* out, const RowPieces& pieces, std::uint64_t top, std::size_t count,
                std::string_view width) {
    out = pieces.text_open.copy_to(out);
    out = format_whole_number(out, top + TEXT_BASELINE, false);
    out = pieces.text_content.copy_to(out);
    out = std::to_chars(out, out + NUMBER_ROOM, count).ptr;
    out = pieces.rect_open.copy_to(out);
    out = format_whole_number(out, top, false);
    out = pieces.width_attribute.copy_to(out);
    // The width's text lies at the start of NUMBER_ROOM readable characters.
    std::memcpy(out, width.data(), NUMBER_ROOM);
    out += width.size();
    return pieces.rect_close.copy_to(out);
}

// The rows of the chart, one per bin, each bar's width's text found once per
// distinct count.
void put_rows(const std::vector<std::size_t>& bins) {
    const RowPieces pieces;
    BarWidthTexts widths(largest_count(bins), bins.size());
    Output<CHART_ROOM> out;
    // The rows' tops are whole numbers up to 30 times the bin count, far
    // below 2^53, up to which a double holds every whole number: counted in
    // an integer they are the very values of a double sum of 30s.
    std::uint64_t top = 0;
    for (const std::size_t count : bins) {
        char* const room = out.space(ROW_ROOM);
        out.written(write_row(room, pieces, top, count, widths(count)));
        top += BIN_HEIGHT;
    }
}

}  // namespace

void svg_text(double left, double baseline, std::string_view text) {
    ElementOutput out;
    put_text(out, left, baseline, text);
}

void svg_rect(double x, double y, double width, double height, std::string_view stroke,
              std::string_view fill) {
    char width_text[NUMBER_ROOM]{};
    ElementOutput out;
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
    put_rows(bins);
    svg_end();
}
