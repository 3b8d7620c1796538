#include "svg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <new>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

#include "console.h"
#include "number_text.h"
#include "svg_bar.h"

#if defined(HISTOGRAM_TEST_WITH_MPFR)
#include <mpfr.h>
#endif

// Every allocation of the test program through operator new is counted, so
// that a test can tell whether the chart takes memory once it has begun. The
// replacements cover every form but the aligned ones, which the sanitizers'
// own operators then pair among themselves.
namespace {
std::atomic<std::size_t> allocations{0};

void* allocate(std::size_t size) {
    ++allocations;
    void* const memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

void* allocate(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
    return allocate(size, tag);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return allocate(size, tag);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace {

TEST(SvgElements, WriteTheirPiecesWithTheirStringsEscaped) {
    // Strings of any length, longer than any element's markup among them.
    const std::string long_text(1000, 'x');
    const std::string long_colour = "#" + std::string(300, 'A');
    const Console console = run_on_console("", [&] {
        svg_begin(400, 1e6);
        svg_text(20, 50, "a<b & c>d 'e' \"f\"");
        svg_rect(50, 30, 181.5625, 30, "red' onload='x", "<&>");
        svg_text(-1.5, 1e-7, long_text);
        svg_rect(0, 0, 0, 0, long_colour, long_text);
        svg_end();
    });
    EXPECT_EQ(console.out,
              "<?xml version='1.0' encoding='UTF-8'?>\n"
              "<svg width='400' height='1e+06' viewBox='0 0 400 1e+06' "
              "xmlns='http://www.w3.org/2000/svg'>\n"
              "<text x='20' y='50'>a&lt;b &amp; c&gt;d &apos;e&apos; &quot;f&quot;</text>"
              "<rect x='50' y='30' width='181.562' height='30' stroke='red&apos; onload=&apos;x' "
              "fill='&lt;&amp;&gt;' />"
              "<text x='-1.5' y='1e-07'>" +
                  long_text +
                  "</text>"
                  "<rect x='0' y='0' width='0' height='0' stroke='" +
                  long_colour + "' fill='" + long_text +
                  "' />"
                  "</svg>\n");
    EXPECT_EQ(console.err, "");
}

TEST(BarWidth, KeepsTheQuotientsSignificandIntoTheProduct) {
    // In double arithmetic 83 / 160 * 350 rounds to 181.56250000000003.
    EXPECT_EQ(bar_width(83, 160), 181.5625);
    EXPECT_EQ(bar_width(160, 160), 350);
    EXPECT_EQ(bar_width(0, 160), 0);
    EXPECT_TRUE(std::isnan(bar_width(0, 0)));
}

std::string header(const std::string& height) {
    return "<?xml version='1.0' encoding='UTF-8'?>\n<svg width='400' height='" + height +
           "' viewBox='0 0 400 " + height + "' xmlns='http://www.w3.org/2000/svg'>\n";
}

std::string row(int k, const std::string& label, const std::string& width) {
    return "<text x='20' y='" + std::to_string(30 * k + 20) + "'>" + label +
           "</text><rect x='50' y='" + std::to_string(30 * k) + "' width='" + width +
           "' height='30' stroke='#00CCFF' fill='#0000FF' />";
}

// Whole charts: the typical one, widths from 64-bit-significand quotients,
// not-a-number widths when every count is 0, one bin at full width.
TEST(ShowHistogramSvg, WritesTheWholeChart) {
    const struct {
        const char* name;
        const char* answer;
        std::vector<std::size_t> bins;
        std::string rows;
        const char* height;
    } cases[] = {
        {"typical", "300\n", {2, 3}, row(0, "2", "233.333") + row(1, "3", "350"), "300"},
        {"extended quotients",
         "300",
         {83, 160, 0},
         row(0, "83", "181.562") + row(1, "160", "350") + row(2, "0", "0"),
         "300"},
        {"every count 0", "300", {0, 0}, row(0, "0", "nan") + row(1, "0", "nan"), "300"},
        {"one bin", "30", {7}, row(0, "7", "350"), "30"},
    };
    for (const auto& c : cases) {
        const Console console =
            run_on_console(c.answer, [&] { show_histogram_svg(c.bins, c.bins.size()); });
        EXPECT_EQ(console.err, HEIGHT_PROMPT) << c.name;
        EXPECT_EQ(console.out, header(c.height) + c.rows + "</svg>\n") << c.name;
    }
}

// The document alone, from the bins and the height: the dialogue's chart for
// the same answer, with nothing asked and nothing read.
TEST(WriteHistogramSvg, WritesTheDialoguesChartWithoutTheDialogue) {
    const std::vector<std::size_t> bins = {83, 160, 0, 7};
    for (const int height : {300, 701, 0, -5, 100000}) {
        const Console dialogue =
            run_on_console(std::to_string(height), [&] { show_histogram_svg(bins, bins.size()); });
        const Console alone = run_on_console("9", [&] { write_histogram_svg(bins, height); });
        EXPECT_EQ(alone.out, dialogue.out) << height;
        EXPECT_EQ(alone.err, "");
        EXPECT_EQ(alone.unread, "9");
    }
}

struct HeightCase {
    const char* answer;
    std::size_t bin_count;
    const char* height;
};

TEST(ShowHistogramSvg, ChoosesTheHeight) {
    const HeightCase cases[] = {
        {"700", 1, "700"},
        {"701", 2, "350"},
        {"1000", 4, "250"},
        {"1000", 3, "333"},
        {"701", 1000, "0"},
        {"1000000", 1, "1e+06"},
        {"0", 2, "0"},
        {"-50", 2, "-50"},
        {"abc", 2, "0"},
        {"", 2, "700"},
        {"99999999999", 1, "2.14748e+09"},
        {"99999999999", 2, "1.07374e+09"},
        {"-99999999999", 2, "-2.14748e+09"},
        {"  \n 250 trailing", 2, "250"},
    };
    for (const auto& c : cases) {
        const std::vector<std::size_t> bins(c.bin_count, 1);
        const Console console =
            run_on_console(c.answer, [&] { show_histogram_svg(bins, c.bin_count); });
        EXPECT_EQ(console.out.substr(0, header(c.height).size()), header(c.height))
            << "answer '" << c.answer << "' with " << c.bin_count << " bins";
    }
}

TEST(ShowHistogramSvg, KeepsDefaultHeightAfterAFailedRead) {
    const Console console = run_on_console("x 300", [] {
        std::cin.setstate(std::ios::failbit);
        show_histogram_svg({1}, 1);
    });
    EXPECT_EQ(console.out.substr(0, header("700").size()), header("700"));
    EXPECT_EQ(console.unread, "x 300");
}

// A bar's width by a reference of its own: the quotient rounded to a 64-bit
// significand, its product with 350 too, and that rounded to double.
#if defined(HISTOGRAM_TEST_WITH_MPFR)
constexpr bool HAS_WIDTH_REFERENCE = true;
double reference_width(std::size_t count, double max_count) {
    mpfr_t width;
    mpfr_init2(width, 64);
    mpfr_set_d(width, static_cast<double>(count), MPFR_RNDN);
    mpfr_div_d(width, width, max_count, MPFR_RNDN);
    mpfr_mul_ui(width, width, 350, MPFR_RNDN);
    const double result = mpfr_get_d(width, MPFR_RNDN);
    mpfr_clear(width);
    return result;
}
#else
constexpr bool HAS_WIDTH_REFERENCE = LDBL_MANT_DIG == 64;
double reference_width(std::size_t count, double max_count) {
    const long double quotient = static_cast<long double>(count) / max_count;
    return static_cast<double>(quotient * 350);
}
#endif

// Makes a locale named "Russian" where the system has none: glibc takes the
// name for an alias of ru_RU.KOI8-R, which localedef builds from the sources
// of the package locales into a folder that LOCPATH names. Returns the
// folder, to be removed; nothing where the system has the locale (Windows)
// or none could be made.
std::filesystem::path make_russian_locale() {
    if (std::setlocale(LC_ALL, "Russian") != nullptr) {
        return {};
    }
#if defined(_WIN32)
    return {};
#else
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("histogram-locale-" + std::to_string(std::random_device{}()));
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string command =
        "localedef -i ru_RU -f KOI8-R '" + (folder / "ru_RU.KOI8-R").string() + "' >/dev/null 2>&1";
    // localedef may warn and fail while the locale is made all the same:
    // whether it can be switched to is what counts.
    [[maybe_unused]] const int status = std::system(command.c_str());
    ::setenv("LOCPATH", folder.c_str(), 1);
    return folder;
#endif
}

// The chart switches the process locale, all categories, to "Russian"
// before its prompt.
TEST(ShowHistogramSvg, SwitchesTheLocaleToRussian) {
    const std::filesystem::path folder = make_russian_locale();
    const char* const russian = std::setlocale(LC_ALL, "Russian");
    const std::string expected = russian != nullptr ? russian : "";
    std::setlocale(LC_ALL, "C");
    std::string after;
    if (!expected.empty()) {
        run_on_console("300", [] { show_histogram_svg({1}, 1); });
        after = std::setlocale(LC_ALL, nullptr);
        std::setlocale(LC_ALL, "C");
    }
    if (!folder.empty()) {
#if !defined(_WIN32)
        ::unsetenv("LOCPATH");
#endif
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    if (expected.empty()) {
        GTEST_SKIP() << "no locale named Russian here, and none could be made (Debian package "
                        "locales)";
    }
    EXPECT_EQ(after, expected);
}

// A chart of many bins against one put together by printf: rows past
// y = 10^6, where the positions take an exponent, and counts of every length,
// repeated or not.
TEST(ShowHistogramSvg, WritesManyRowsAsPrintfFormatsThem) {
    std::mt19937_64 random(99);
    std::vector<std::size_t> bins(40000);
    for (std::size_t& count : bins) {
        const auto kind = random() % 3;
        count = kind == 0 ? random() % 10 : kind == 1 ? random() % 100000 : random() >> 24;
    }
    const double max_count = static_cast<double>(*std::max_element(bins.begin(), bins.end()));
    std::setlocale(LC_ALL, "C");
    if (!HAS_WIDTH_REFERENCE) {
        GTEST_SKIP() << "no 64-bit-significand reference for the widths: neither MPFR "
                        "(libmpfr-dev) nor an x87 long double";
    }
    std::string expected = header("0");
    for (std::size_t k = 0; k < bins.size(); ++k) {
        const double top = 30.0 * static_cast<double>(k);
        expected += "<text x='20' y='" + printf_g(top + 20) + "'>" + std::to_string(bins[k]) +
                    "</text><rect x='50' y='" + printf_g(top) + "' width='" +
                    printf_g(reference_width(bins[k], max_count)) +
                    "' height='30' stroke='#00CCFF' fill='#0000FF' />";
    }
    expected += "</svg>\n";
    const Console console = run_on_console("701", [&] { show_histogram_svg(bins, bins.size()); });
    ASSERT_EQ(console.out.size(), expected.size());
    EXPECT_TRUE(console.out == expected);
}

// Takes the chart into room set aside beforehand, and notes how many
// allocations the program had made when the first byte came.
class ChartRoom : public std::streambuf {
public:
    explicit ChartRoom(std::size_t size) : room_(size) {
        setp(room_.data(), room_.data() + room_.size());
    }
    std::size_t allocations_at_first_byte = 0;
    bool written = false;
    std::string text() const { return {pbase(), pptr()}; }

protected:
    std::streamsize xsputn(const char* text, std::streamsize size) override {
        if (!written) {
            allocations_at_first_byte = allocations;
            written = true;
        }
        return std::streambuf::xsputn(text, size);
    }

private:
    std::vector<char> room_;
};

// A write that standard output takes short leaves the stream bad, and
// nothing after it is written.
TEST(ShowHistogramSvg, StopsAtAShortWrite) {
    const std::string chart =
        header("300") + row(0, "2", "233.333") + row(1, "3", "350") + "</svg>\n";
    for (const std::size_t room : {std::size_t{1}, std::size_t{100}, chart.size() - 1}) {
        ChartRoom out(room);
        bool bad = false;
        run_on_console("300", [&] {
            std::cout.rdbuf(&out);
            show_histogram_svg({2, 3}, 2);
            bad = std::cout.bad();
        });
        EXPECT_TRUE(bad) << room;
        EXPECT_EQ(out.text(), chart.substr(0, room)) << room;
    }
}

// Memory that cannot be had must be refused before the chart begins, or
// part of a chart would stand on standard output beside the refusal.
TEST(ShowHistogramSvg, TakesNoMemoryOnceTheChartHasBegun) {
    std::vector<std::size_t> bins(5000);
    std::mt19937_64 random(5);
    for (std::size_t& count : bins) {
        count = random() % 1000;
    }
    ChartRoom chart(1 << 20);
    std::size_t allocations_at_end = 0;
    run_on_console("300", [&] {
        std::cout.rdbuf(&chart);
        show_histogram_svg(bins, bins.size());
        allocations_at_end = allocations;
    });
    ASSERT_TRUE(chart.written);
    EXPECT_EQ(allocations_at_end - chart.allocations_at_first_byte, 0U);
    EXPECT_EQ(chart.text().substr(0, header("300").size()), header("300"));
    EXPECT_EQ(chart.text().substr(chart.text().size() - 7), "</svg>\n");
}

}  // namespace
