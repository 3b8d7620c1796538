// The whole dialogue on arbitrary bytes as standard input. Every run must end
// in one of two ways:
// - status 0: every prompt on standard error and a well-formed chart on
//   standard output, one label and one bar per bin, the labels the bins of the
//   values as `std::istream` extraction reads them (where it is libstdc++'s;
//   elsewhere as the reader does, see reference_extraction.h), so that they
//   add up to the count, every width `nan` when there are no values and a
//   number from 0 to 350 otherwise, 350 for the largest count;
// - status 1: a refusal where the answers call for one, after the prompts
//   that come before it: one line `histogram: ` (on a line of its own after
//   a prompt that ends without a line break), nothing on standard output. A
//   count, a value or a number of bins whose number runs on into more of its
//   word without white space is refused as that whole word. Which refusal
//   it is, in which words, the dialogue's unit tests and the table of
//   refusals (tests/refusals.md) check.
//
// A '!' in the input stands for a read that the system fails (EIO): standard
// input hands out what comes before it and then throws, as basic_filebuf does,
// to the input buffer that keeps the failure. Whatever reads there, the run
// must refuse.
//
// A count reserves room for its values, and a bin count costs memory and time
// in proportion to itself: inputs announcing more than MAX_COUNT values (within
// the memory available), more than MAX_BINS bins, or more than MAX_BOUND_TESTS
// bound tests (values times bins), are rejected unrun. Counts and bin counts
// beyond the memory available are run, as they are refused.
#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "console.h"
#include "decimal.h"
#include "dialogue.h"
#include "histogram.h"
#include "input_buffer.h"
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
    // Standard error before the refusal's line, or all of it for a chart.
    std::string prompts;
    std::size_t count = 0;
    std::vector<double> numbers;
    std::size_t bin_count = 0;
    int height = 700;
};

constexpr char FAULT = '!';

// The memory of a value and of a bin, as the program states them.
constexpr std::uint64_t VALUE_BYTES = 8;
constexpr std::uint64_t BIN_BYTES = sizeof(std::size_t) + 8;

Expected refused_after(std::string prompts) {
    Expected e;
    e.refused = true;
    e.prompts = std::move(prompts);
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

// Whether a number read up to `end` of `text` runs on into more of its
// word, which is refused whole.
bool runs_on(const std::istringstream& in, std::string_view text, std::size_t end) {
    return !in.fail() && end < text.size() && !is_space(text[end]);
}

// Whether reading `word` to its end, for the message, meets the fault.
bool word_meets_fault(const Answers& answers, std::string_view word) {
    return answers.faulty && word.data() + word.size() == answers.text.data() + answers.text.size();
}

// A count or a number of bins typed with a minus sign that did not give 0
// (a sign alone is no number).
bool is_negative(std::string_view word, std::size_t value) {
    return !word.empty() && word.front() == '-' && value != 0;
}

Expected expect(const std::string& input) {
    const std::size_t fault = input.find(FAULT);
    Answers answers{std::string_view(input).substr(0, fault), fault != std::string::npos};
    std::istringstream& in = answers.in;
    const std::string_view text = answers.text;
    const std::string prompts = COUNT_PROMPT + VALUES_PROMPT + BINS_PROMPT;
    std::size_t count = 0;
    reference_read(in, count);
    const std::string_view count_word = word_at(text, 0);
    const bool count_runs_on = runs_on(in, text, answers.position());
    if (answers.met_fault(0, true) || (count_runs_on && word_meets_fault(answers, count_word))) {
        return refused_after(prompts);
    }
    // A count that cannot be worked with at all is refused at once.
    const std::uint64_t available = memory_available(memory_figures());
    if (count_runs_on || is_negative(count_word, count) || (in.fail() && count == SIZE_MAX) ||
        count > available / VALUE_BYTES) {
        return refused_after(COUNT_PROMPT);
    }
    // Any other failure is refused once the bins have been asked for.
    bool failed = in.fail();
    Expected e;
    if (count > MAX_COUNT) {
        e.too_costly = true;
        return e;
    }
    e.count = count;
    while (!failed && e.numbers.size() < count) {
        const std::size_t start = answers.position();
        double number = 0.0;
        reference_read(in, number);
        const std::string_view word = word_at(text, start);
        const bool value_runs_on = runs_on(in, text, answers.position());
        if (answers.met_fault(start, true) || (value_runs_on && word_meets_fault(answers, word))) {
            return refused_after(prompts);
        }
        failed = value_runs_on || in.fail();
        if (!failed) {
            e.numbers.push_back(number);
        }
    }
    const std::size_t bins_start = answers.position();
    // The word is shown, and read on, only by a read that took place.
    const bool bins_read = in.good();
    reference_read(in, e.bin_count);
    const std::string_view bins_word = word_at(text, bins_start);
    const bool bins_runs_on = bins_read && runs_on(in, text, answers.position());
    if (answers.met_fault(bins_start, bins_read) ||
        (bins_runs_on && word_meets_fault(answers, bins_word))) {
        return refused_after(prompts);
    }
    const std::uint64_t left = memory_available(memory_figures(), count * VALUE_BYTES);
    if (failed || bins_runs_on || is_negative(bins_word, e.bin_count) ||
        (in.fail() && e.bin_count == SIZE_MAX) || e.bin_count > left / BIN_BYTES ||
        e.bin_count == 0) {
        return refused_after(prompts);
    }
    if (e.bin_count > MAX_BINS || e.numbers.size() * e.bin_count > MAX_BOUND_TESTS) {
        e.too_costly = true;
        return e;
    }
    e.prompts = prompts + HEIGHT_PROMPT;
    reference_read(in, e.height);
    if (answers.met_fault(0, false)) {
        return refused_after(e.prompts);
    }
    if (e.height > 700) {
        e.height = static_cast<int>(static_cast<std::size_t>(e.height) / e.bin_count);
    }
    return e;
}

// Whether standard error is what `e` expects: every prompt for a chart; for
// a refusal the prompts before it, then one line that starts "histogram: ",
// on a line of its own after a prompt that ends without a line break.
bool error_fits(const std::string& err, const Expected& e) {
    if (!e.refused) {
        return err == e.prompts;
    }
    const std::string start = e.prompts + (e.prompts.back() != '\n' ? "\n" : "") + "histogram: ";
    return err.size() > start.size() + 1 && err.compare(0, start.size(), start) == 0 &&
           err.find('\n', start.size()) == err.size() - 1;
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
    // The chart switches the locale; "%g" below needs the point.
    std::setlocale(LC_ALL, "C");
    // What is available moves with the machine's free memory: a figure read
    // after the run may be the one the run read.
    const Expected decided = error_fits(console.err, e) ? e : expect(input);
    require(error_fits(console.err, decided),
            "standard error holds the prompts and the refusal's line, if any");
    if (decided.refused) {
        require(status == 1, "a refusal has status 1");
        require(console.out.empty(), "a refusal writes nothing on standard output");
        return 0;
    }
    require(status == 0, "a chart has status 0");
    // A value that fails the input leaves the bins unread, so nothing is
    // missing from a chart.
    require(decided.numbers.size() == decided.count, "a chart has every value of the count");
    check_chart(console, decided);
    return 0;
}
