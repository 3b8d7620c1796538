#include "svg.h"

#include <algorithm>
#include <array>
#include <clocale>
#include <cstddef>
#include <iostream>
#include <string_view>

#include "extended.h"
#include "input_buffer.h"
#include "number_text.h"
#include "reader.h"
#include "svg_bar.h"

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

// One element's text, gathered on the stack and handed to standard output's
// stream buffer in one call instead of one per piece, a dozen for a bar. An
// element's numbers and markup always fit; a longer string goes out whole
// after what came before it.
class Element {
public:
    Element() = default;
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    void put(std::string_view text) {
        if (text.size() > room_.size() - used_) {
            write();
            if (text.size() > room_.size()) {
                write_out(text);
                return;
            }
        }
        std::copy(text.begin(), text.end(), room_.begin() + static_cast<std::ptrdiff_t>(used_));
        used_ += text.size();
    }

    // A caller's text, with the five characters that XML gives a meaning
    // as their entities, so that no text makes markup.
    void put_escaped(std::string_view text) {
        constexpr std::string_view SPECIAL = "&<>'\"";
        constexpr std::array<std::string_view, SPECIAL.size()> ENTITIES = {"&amp;", "&lt;", "&gt;",
                                                                           "&apos;", "&quot;"};
        for (std::size_t at = text.find_first_of(SPECIAL); at != std::string_view::npos;
             at = text.find_first_of(SPECIAL)) {
            put(text.substr(0, at));
            put(ENTITIES[SPECIAL.find(text[at])]);
            text.remove_prefix(at + 1);
        }
        put(text);
    }

    void put_number(double value) {
        if (room_.size() - used_ < NUMBER_TEXT_ROOM) {
            write();
        }
        used_ = static_cast<std::size_t>(write_number(room_.data() + used_, value) - room_.data());
    }

    // Hands what was gathered to standard output.
    void write() {
        write_out({room_.data(), used_});
        used_ = 0;
    }

private:
    // A failed stream takes nothing more, as with the sentry, and a short
    // write marks it bad, as std::ostream::write does.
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

    std::array<char, 256> room_;  // written before it is read
    std::size_t used_ = 0;
};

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

}  // namespace

void svg_begin(double width, double height) {
    Element element;
    element.put("<?xml version='1.0' encoding='UTF-8'?>\n<svg width='");
    element.put_number(width);
    element.put("' height='");
    element.put_number(height);
    element.put("' viewBox='0 0 ");
    element.put_number(width);
    element.put(" ");
    element.put_number(height);
    element.put("' xmlns='http://www.w3.org/2000/svg'>\n");
    element.write();
}

void svg_end() {
    Element element;
    element.put("</svg>\n");
    element.write();
}

void svg_text(double left, double baseline, std::string_view text) {
    Element element;
    element.put("<text x='");
    element.put_number(left);
    element.put("' y='");
    element.put_number(baseline);
    element.put("'>");
    element.put_escaped(text);
    element.put("</text>");
    element.write();
}

void svg_rect(double x, double y, double width, double height, std::string_view stroke,
              std::string_view fill) {
    Element element;
    element.put("<rect x='");
    element.put_number(x);
    element.put("' y='");
    element.put_number(y);
    element.put("' width='");
    element.put_number(width);
    element.put("' height='");
    element.put_number(height);
    element.put("' stroke='");
    element.put_escaped(stroke);
    element.put("' fill='");
    element.put_escaped(fill);
    element.put("' />");
    element.write();
}

double bar_width(std::size_t count, double max_count) {
    return to_double(extend(static_cast<double>(count)) / extend(max_count) *
                     extend(static_cast<double>(MAX_WIDTH)));
}

namespace {

// The heights above the default are shared out over `bin_count` bins, which
// the dialogue's caller names apart from the bins.
void write_chart(const std::vector<std::size_t>& bins, std::size_t bin_count, int height) {
    svg_begin(IMAGE_WIDTH, picture_height(height, bin_count));
    const double max_count = largest_count(bins);
    // The rows' tops are whole numbers far below 2^53, so every sum here is
    // exact, in double as in the 64-bit significand.
    double top = 0;
    for (const std::size_t count : bins) {
        const double bin_width = bar_width(count, max_count);
        char label[NUMBER_TEXT_ROOM];
        // By its length: libc++ 13 (emscripten's) has no string_view of two
        // pointers.
        const char* const label_end = write_count(label, count);
        svg_text(TEXT_LEFT, top + TEXT_BASELINE,
                 {label, static_cast<std::size_t>(label_end - label)});
        svg_rect(TEXT_WIDTH, top, bin_width, BIN_HEIGHT, BAR_STROKE, BAR_FILL);
        top += BIN_HEIGHT;
    }
    svg_end();
}

}  // namespace

void write_histogram_svg(const std::vector<std::size_t>& bins, int height) {
    write_chart(bins, bins.size(), height);
}

void show_histogram_svg(const std::vector<std::size_t>& bins, std::size_t bin_count) {
    // The prompt is written in Windows-1251 whether or not the locale exists.
    std::setlocale(LC_ALL, "Russian");
    std::cerr << HEIGHT_PROMPT << '\n';
    int answer = IMAGE_HEIGHT;
    read_int(std::cin, answer);
    // The last answer is in: what was read ahead goes back to a file on
    // standard input now, before the chart, however its writing ends.
    give_back_unread(std::cin);
    // A height that could not be read is no reason to draw the default one.
    if (input_error(std::cin) != 0) {
        return;
    }
    write_chart(bins, bin_count, answer);
}
