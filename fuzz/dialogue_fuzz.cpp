// The whole dialogue on arbitrary bytes as standard input. Every run must end
// in one of two ways:
// - status 0: every prompt on standard error and a well-formed chart on
//   standard output, one label and one bar per bin, the labels the bins of the
//   values as `std::istream` extraction reads them (where it is libstdc++'s;
//   elsewhere as the reader does, see reference_extraction.h), so that they
//   add up to the count, every width `nan` when there are no values and a
//   number from 0 to 350 otherwise, 350 for the largest count;
// - status 1: the documented refusal for what the answers held, one line
//   `histogram: ` after the prompts so far, nothing on standard output; a
//   count, a value or a number of bins whose number runs on into more of its
//   word without white space is refused as that whole word.
//
// A '!' in the input stands for a read that the system fails (EIO): standard
// input hands out what comes before it and then throws, as basic_filebuf does,
// to the input buffer that keeps the failure. Whatever reads there, the run
// must refuse with the system's reason.
//
// A count reserves room for its values, and a bin count costs memory and time
// in proportion to itself: inputs announcing more than MAX_COUNT values (within
// the memory available), more than MAX_BINS bins, or more than MAX_BOUND_TESTS
// bound tests (values times bins), are rejected unrun. Counts and bin counts
// beyond the memory available are run, as they are refused.
#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numeric>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "console.h"
#include "decimal.h"
#include "histogram.h"
#include "input_buffer.h"
#include "main.h"
#include "memory_limit.h"
#include "reference_extraction.h"
#include "require.h"

namespace {

constexpr std::size_t MAX_COUNT = std::size_t{1} << 16;
constexpr std::size_t MAX_BINS = 4096;
constexpr std::size_t MAX_BOUND_TESTS = std::size_t{1} << 20;

// What the run must produce, worked out by reading the answers with the
// reference's extraction.
struct Expected {
    bool too_costly = false;
    bool refused = false;
    std::string err;
    std::size_t count = 0;
    std::vector<double> numbers;
    std::size_t bin_count = 0;
    int height = 700;
};

constexpr char FAULT = '!';
// The most characters of a refused word that a message quotes.
constexpr std::size_t WORD_LIMIT = 32;

// The memory of a value and of a bin, as the program states them.
constexpr std::uint64_t VALUE_BYTES = 8;
constexpr std::uint64_t BIN_BYTES = sizeof(std::size_t) + 8;

// Amounts of memory in exact integer arithmetic, wide enough for 2^64 bins
// of 16 bytes times 1000; where size_t has 32 bits (and the compiler no
// 128-bit integer), 2^32 bins of 12 bytes times 1000 fit 64 bits.
#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 Wide;
#else
static_assert(sizeof(std::size_t) == 4);
typedef std::uint64_t Wide;
#endif

std::string wide_text(Wide value) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return digits;
}

// An amount as a refusal writes it: bytes below 1 KiB, else the binary unit
// in which it rounds (halves up) below 1024, with `decimals` decimals.
std::string amount_text(Wide bytes, int decimals) {
    if (bytes < 1024) {
        return wide_text(bytes) + " bytes";
    }
    const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    Wide scale = 1;
    for (int k = 0; k < decimals; ++k) {
        scale *= 10;
    }
    Wide unit_size = 1024;
    for (std::size_t unit = 0;; ++unit, unit_size *= 1024) {
        const Wide scaled = (2 * bytes * scale + unit_size) / (2 * unit_size);
        if (scaled < 1024 * scale || unit == 5) {
            const std::string fraction = wide_text(scale + scaled % scale).substr(1);
            return wide_text(scaled / scale) + (decimals > 0 ? "." : "") + fraction + " " +
                   units[unit];
        }
    }
}

// The end of a refusal for memory: what is needed and what there is, with as
// many decimals (1 to 3) as tell them apart, else every byte.
std::string needs(double needed, std::uint64_t available, bool more = false) {
    const auto need = static_cast<Wide>(needed);
    std::string need_text;
    std::string there_text;
    for (int decimals = 1; decimals <= 3 && need_text == there_text; ++decimals) {
        need_text = amount_text(need, decimals);
        there_text = amount_text(available, decimals);
    }
    if (need_text == there_text) {
        need_text = needed >= 18446744073709551616.0 ? "more than 18446744073709551615 bytes"
                                                     : wide_text(need) + " bytes";
        there_text = wide_text(available) + " bytes";
    }
    return std::string(more ? "they need more than " : "they need ") + need_text +
           " of memory, and " + there_text + " is available";
}

Expected refusal(std::string prompts, const std::string& message) {
    Expected e;
    e.refused = true;
    const bool line_open = prompts.back() != '\n';
    e.err = prompts + (line_open ? "\n" : "") + "histogram: " + message + "\n";
    return e;
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The word that begins at the first character from `from` that is no space.
std::string_view word_at(std::string_view text, std::size_t from) {
    while (from < text.size() && is_space(text[from])) {
        ++from;
    }
    std::size_t end = from;
    while (end < text.size() && !is_space(text[end])) {
        ++end;
    }
    return text.substr(from, end - from);
}

std::string quoted(std::string_view word) {
    std::string text = "\"";
    for (const char c : word.substr(0, WORD_LIMIT)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (byte < 0x20 || byte > 0x7E) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        } else {
            text += c;
        }
    }
    return text + (word.size() > WORD_LIMIT ? "\"..." : "\"");
}

// Extraction of the answers from the text before the fault, which tells
// where the program's reads meet the fault.
struct Answers {
    std::string_view text;
    bool faulty;
    std::istringstream in{std::string(text)};

    // Where the next read begins, also after a read that failed.
    std::size_t position() {
        return static_cast<std::size_t>(in.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in));
    }

    // Whether the read that began at `start` met the fault: it looked for a
    // character beyond the text, or, when it failed and shows its word, read
    // that word on to the end of the text.
    bool met_fault(std::size_t start, bool shows_word) {
        if (!faulty || in.eof()) {
            return faulty;
        }
        const std::string_view word = word_at(text, start);
        return shows_word && in.fail() && word.data() + word.size() == text.data() + text.size();
    }
};

// The refusal of the value at `position` (from 1) that failed in `word`.
std::string value_refusal(std::size_t position, std::size_t count, double stored,
                          std::string_view word) {
    if (word.empty()) {
        return "the input ended after " + std::to_string(position - 1) + " of " +
               std::to_string(count) + " values";
    }
    const bool out_of_range = stored == DBL_MAX || stored == -DBL_MAX;
    return "value " + std::to_string(position) + " of " + std::to_string(count) +
           (out_of_range ? " is out of range: " : " is not a number: ") + quoted(word);
}

// A value's word whose number runs on into a comma: a list when what the
// message quotes of it holds two commas or more, or the whole word ends in
// one, else a number written with a decimal comma.
bool is_comma_list(std::string_view word) {
    const std::string_view shown = word.substr(0, WORD_LIMIT);
    return std::count(shown.begin(), shown.end(), ',') >= 2 ||
           (word.size() <= WORD_LIMIT && !word.empty() && word.back() == ',');
}

std::string comma_refusal(std::size_t position, std::size_t count, std::string_view word) {
    const std::string value =
        "value " + std::to_string(position) + " of " + std::to_string(count) + " is ";
    if (is_comma_list(word)) {
        return value + "a list separated by commas: " + quoted(word) +
               "; separate values with white space";
    }
    return value + "written with a decimal comma: " + quoted(word) + "; numbers take a point";
}

// Whether a number read up to `end` of `text` runs on into more of its
// word, which is refused whole.
bool runs_on(const std::istringstream& in, std::string_view text, std::size_t end) {
    return !in.fail() && end < text.size() && !is_space(text[end]);
}

// A count or a number of bins (`what`) that ran on into `next`.
std::string not_digits_refusal(const std::string& what, char next, std::string_view word) {
    const bool fraction = next == '.' || next == ',';
    return what + (fraction ? " must be a whole number: " : " must be written in digits: ") +
           quoted(word);
}

// Whether reading `word` to its end, for the message, meets the fault.
bool word_meets_fault(const Answers& answers, std::string_view word) {
    return answers.faulty && word.data() + word.size() == answers.text.data() + answers.text.size();
}

// What a read of a count took, when it began with a minus sign and did not
// give 0 (a sign alone is no number): the characters read, or the whole
// word when the read failed on digits beyond size_t.
std::string_view negative_word(const std::istringstream& in, std::string_view word,
                               std::size_t taken, std::size_t value) {
    if (word.empty() || word.front() != '-' || value == 0) {
        return {};
    }
    return in.fail() ? word : word.substr(0, taken);
}

Expected expect(const std::string& input) {
    const std::size_t fault = input.find(FAULT);
    Answers answers{std::string_view(input).substr(0, fault), fault != std::string::npos};
    std::istringstream& in = answers.in;
    const std::string_view text = answers.text;
    const std::string prompts = COUNT_PROMPT + VALUES_PROMPT + BINS_PROMPT;
    // In the C library's words: glibc's "Input/output error", musl's "I/O error".
    const std::string read_error = "cannot read the answers: " + std::string(std::strerror(EIO));
    std::size_t count = 0;
    reference_read(in, count);
    const std::string_view count_word = word_at(text, 0);
    const std::size_t count_end = answers.position();
    const bool count_runs_on = runs_on(in, text, count_end);
    if (answers.met_fault(0, true) || (count_runs_on && word_meets_fault(answers, count_word))) {
        return refusal(prompts, read_error);
    }
    if (count_runs_on && is_comma_list(count_word)) {
        return refusal(COUNT_PROMPT,
                       "the count of values is a list separated by commas: " + quoted(count_word) +
                           "; the first answer is the count, then the values "
                           "separated by white space");
    }
    if (count_runs_on) {
        return refusal(COUNT_PROMPT,
                       not_digits_refusal("the count of values", text[count_end], count_word));
    }
    const std::string_view negative_count = negative_word(
        in, count_word,
        answers.position() - static_cast<std::size_t>(count_word.data() - text.data()), count);
    if (!negative_count.empty()) {
        return refusal(COUNT_PROMPT,
                       "the count of values cannot be negative: " + quoted(negative_count));
    }
    const std::uint64_t available = memory_available(memory_figures());
    if (in.fail() && count == SIZE_MAX) {
        return refusal(COUNT_PROMPT,
                       "cannot take " + quoted(count_word) + " values: " +
                           needs(static_cast<double>(count) * VALUE_BYTES, available, true));
    }
    if (count > available / VALUE_BYTES) {
        return refusal(COUNT_PROMPT,
                       "cannot take " + std::to_string(count) + " values: " +
                           needs(static_cast<double>(count) * VALUE_BYTES, available));
    }
    // The first failure is reported once the bins have been asked for.
    std::string failure;
    if (in.fail()) {
        failure = count_word.empty() ? "the input ended before the count of values"
                                     : "the count of values is not a number: " + quoted(count_word);
    }
    Expected e;
    if (count > MAX_COUNT) {
        e.too_costly = true;
        return e;
    }
    e.count = count;
    while (failure.empty() && e.numbers.size() < count) {
        const std::size_t start = answers.position();
        double number = 0.0;
        reference_read(in, number);
        const std::string_view word = word_at(text, start);
        const std::size_t end = answers.position();
        const bool value_runs_on = runs_on(in, text, end);
        if (answers.met_fault(start, true) || (value_runs_on && word_meets_fault(answers, word))) {
            return refusal(prompts, read_error);
        }
        if (value_runs_on && text[end] == ',') {
            failure = comma_refusal(e.numbers.size() + 1, count, word);
        } else if (value_runs_on) {
            failure = "value " + std::to_string(e.numbers.size() + 1) + " of " +
                      std::to_string(count) + " is not a number: " + quoted(word);
        } else if (in.fail()) {
            failure = value_refusal(e.numbers.size() + 1, count, number, word);
        } else {
            e.numbers.push_back(number);
        }
    }
    const std::size_t bins_start = answers.position();
    // The word is shown, and read on, only by a read that took place.
    const bool bins_read = in.good();
    reference_read(in, e.bin_count);
    const std::string_view bins_word = word_at(text, bins_start);
    const std::size_t bins_end = answers.position();
    const bool bins_runs_on = bins_read && runs_on(in, text, bins_end);
    if (answers.met_fault(bins_start, bins_read) ||
        (bins_runs_on && word_meets_fault(answers, bins_word))) {
        return refusal(prompts, read_error);
    }
    if (!failure.empty()) {
        return refusal(prompts, failure);
    }
    if (bins_runs_on) {
        return refusal(prompts,
                       not_digits_refusal("the number of bins", text[bins_end], bins_word));
    }
    const std::string_view negative_bins = negative_word(
        in, bins_word,
        answers.position() - static_cast<std::size_t>(bins_word.data() - text.data()), e.bin_count);
    if (!negative_bins.empty()) {
        return refusal(prompts, "the number of bins cannot be negative: " + quoted(negative_bins));
    }
    const std::uint64_t left = memory_available(memory_figures(), count * VALUE_BYTES);
    const double bins_need = static_cast<double>(e.bin_count) * BIN_BYTES;
    if (in.fail() && e.bin_count == SIZE_MAX) {
        return refusal(prompts, "cannot draw a number of bins beyond " +
                                    std::to_string(std::numeric_limits<std::size_t>::digits) +
                                    " bits: " + needs(bins_need, left, true));
    }
    if (e.bin_count > left / BIN_BYTES) {
        return refusal(prompts, "cannot draw " + std::to_string(e.bin_count) +
                                    " bins: " + needs(bins_need, left));
    }
    if (e.bin_count == 0) {
        std::string message = "expected a whole number of bins, at least 1";
        if (in.fail()) {
            message +=
                bins_word.empty() ? ", but the input ended" : ", but the input was not a number";
        }
        return refusal(prompts, message);
    }
    if (e.bin_count > MAX_BINS || e.numbers.size() * e.bin_count > MAX_BOUND_TESTS) {
        e.too_costly = true;
        return e;
    }
    e.err = prompts + HEIGHT_PROMPT;
    reference_read(in, e.height);
    if (answers.met_fault(0, false)) {
        return refusal(e.err, read_error);
    }
    if (e.height > 700) {
        e.height = static_cast<int>(static_cast<std::size_t>(e.height) / e.bin_count);
    }
    return e;
}

std::string printf_g(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Reads the document piece by piece; every piece must be there.
struct Document {
    std::string_view rest;

    void expect(std::string_view piece, const char* what) {
        require(rest.substr(0, piece.size()) == piece, what);
        rest.remove_prefix(piece.size());
    }

    std::string_view until(char end) {
        const std::size_t at = rest.find(end);
        require(at != std::string_view::npos, "a value ends");
        const std::string_view value = rest.substr(0, at);
        rest.remove_prefix(at);
        return value;
    }
};

struct Row {
    std::size_t label;
    std::string_view width;
};

// Row y positions stay below 10^6 with at most MAX_BINS rows, so their
// "%g" text is the plain integer.
std::vector<Row> rows_of(Document& doc, const Expected& e) {
    const std::string height = printf_g(e.height);
    doc.expect("<?xml version='1.0' encoding='UTF-8'?>\n", "the XML declaration");
    doc.expect("<svg width='400' height='" + height + "' viewBox='0 0 400 " + height +
                   "' xmlns='http://www.w3.org/2000/svg'>\n",
               "the svg start tag");
    std::vector<Row> rows;
    for (std::size_t k = 0; k < e.bin_count; ++k) {
        doc.expect("<text x='20' y='" + std::to_string(30 * k + 20) + "'>", "a label's start");
        const std::string_view label = doc.until('<');
        Row row{};
        const auto parsed = std::from_chars(label.data(), label.data() + label.size(), row.label);
        require(parsed.ec == std::errc() && parsed.ptr == label.data() + label.size() &&
                    !label.empty() && (label == "0" || label[0] != '0'),
                "a label is a plain unsigned number");
        doc.expect("</text><rect x='50' y='" + std::to_string(30 * k) + "' width='",
                   "a bar's start");
        row.width = doc.until('\'');
        doc.expect("' height='30' stroke='#00CCFF' fill='#0000FF' />", "a bar's end");
        rows.push_back(row);
    }
    doc.expect("</svg>\n", "the svg end tag");
    require(doc.rest.empty(), "nothing after the document");
    return rows;
}

void check_widths(const std::vector<Row>& rows, std::size_t count) {
    std::size_t max_count = 0;
    for (const Row& row : rows) {
        max_count = std::max(max_count, row.label);
    }
    for (const Row& row : rows) {
        if (count == 0) {
            require(row.width == "nan", "every width is nan when there are no values");
            continue;
        }
        // Not every standard library has std::from_chars for double.
        double width = -1.0;
        const auto parsed =
            parse_decimal(row.width.data(), row.width.data() + row.width.size(), width);
        require(parsed.error == std::errc() && parsed.end == row.width.data() + row.width.size(),
                "a width is a number");
        require(width >= 0.0 && width <= 350.0, "a width lies from 0 to 350");
        require(row.label != max_count || row.width == "350", "the largest count is 350 wide");
        require(row.label != 0 || row.width == "0", "a count of 0 is 0 wide");
    }
}

void check_chart(const Console& console, const Expected& e) {
    Document doc{console.out};
    const std::vector<Row> rows = rows_of(doc, e);
    std::vector<std::size_t> labels;
    for (const Row& row : rows) {
        labels.push_back(row.label);
    }
    const std::size_t count = e.numbers.size();
    require(std::accumulate(labels.begin(), labels.end(), std::size_t{0}) == count,
            "the labels add up to the count");
    require(labels == make_histogram(e.numbers, e.bin_count), "the labels are the bins");
    check_widths(rows, count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const Expected e = expect(input);
    if (e.too_costly) {
        return -1;
    }
    int status = -1;
    const auto run = [&] { status = run_histogram(); };
    const std::size_t fault = input.find(FAULT);
    FailingBuffer failing(input.substr(0, fault), 1 + size % 8);
    InputBuffer failing_input(failing);
    const Console console = fault == std::string::npos ? run_on_console(input, run)
                                                       : run_on_console(failing_input, run);
    // The chart switches the locale; "%g" above needs the point.
    std::setlocale(LC_ALL, "C");
    // What is available moves with the machine's free memory: a figure read
    // after the run may be the one the run read.
    require(console.err == e.err || console.err == expect(input).err,
            "standard error holds the prompts and the refusal, if any");
    if (e.refused) {
        require(status == 1, "a refusal has status 1");
        require(console.out.empty(), "a refusal writes nothing on standard output");
        return 0;
    }
    require(status == 0, "a chart has status 0");
    // A value that fails the input leaves the bins unread, so nothing is
    // missing from a chart.
    require(e.numbers.size() == e.count, "a chart has every value of the count");
    check_chart(console, e);
    return 0;
}
