#include "file_passes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <istream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "histogram.h"
#include "input_buffer.h"
#include "reader.h"
#include "system.h"

namespace {

// What changes the file between its two readings.
enum class Change { None, Value, Shorter, Longer };

struct Case {
    const char* name;
    Change change;
    const char* refusal;  // its start, empty for none
};

// Values enough for blocks on threads, then the number of bins and the
// height; the value at `changed_at` written "12.5", which a change makes
// "13.5".
std::string answers(std::size_t count, std::size_t& changed_at) {
    std::mt19937_64 random(32);
    std::normal_distribution<double> normal(0.0, 3.0);
    std::string text = std::to_string(count) + "\n";
    for (std::size_t k = 0; k < count; ++k) {
        if (k == count / 2) {
            changed_at = text.size();
            text += "12.5\n";
            continue;
        }
        char number[32];
        std::snprintf(number, sizeof number, "%.6f\n", normal(random));
        text += number;
    }
    return text + "9 300\n";
}

// The answers in a file of their own, read through the program's input
// buffer from its start.
// emscripten's files under node give a temporary file's descriptor no size:
// the program reads no file twice there.
constexpr const char* NO_SIZE = "this platform's temporary files have no size";

struct AnswersFile {
    explicit AnswersFile(const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), file.get());
        std::fflush(file.get());
        ::lseek(descriptor(), 0, SEEK_SET);
    }
    int descriptor() const { return fileno(file.get()); }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{std::tmpfile(), &std::fclose};
    InputBuffer buffer{descriptor()};
    std::istream in{&buffer};
};

TEST(FilePasses, CountTheValuesOfAnUnchangedFileAndRefuseAChangedOne) {
    const Case cases[] = {
        {"unchanged", Change::None, ""},
        {"a value changed", Change::Value,
         "the file on standard input changed between its two readings: its values are not those "
         "it had"},
        {"cut short", Change::Shorter,
         "the file on standard input changed between its two readings: its size is no longer"},
        {"grown", Change::Longer,
         "the file on standard input changed between its two readings: its size is no longer"},
    };
    constexpr std::size_t COUNT = 400000;
    std::size_t changed_at = 0;
    const std::string text = answers(COUNT, changed_at);
    std::vector<double> expected_values;
    {
        std::istringstream all(text.substr(text.find('\n')));
        Answer answer;
        read_doubles(all, expected_values, COUNT, answer);
    }
    const std::vector<std::size_t> expected = make_histogram(expected_values, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnswersFile file(text);
        const int descriptor = file.descriptor();
        if (!regular_file_size(descriptor)) {
            GTEST_SKIP() << NO_SIZE;
        }
        std::istream& in = file.in;
        std::size_t count = 0;
        Answer answer;
        ASSERT_TRUE(read_whole(in, count, answer));
        ASSERT_TRUE(can_read_twice(in, count));
        FirstPass pass;
        ASSERT_EQ(read_first_pass(in, count, pass, answer), COUNT);
        std::size_t bin_count = 0;
        ASSERT_TRUE(read_whole(in, bin_count, answer));
        switch (c.change) {
            case Change::None:
                break;
            case Change::Value:
                ASSERT_EQ(::pwrite(descriptor, "13.5", 4, static_cast<off_t>(changed_at)), 4);
                break;
            case Change::Shorter:
                ASSERT_EQ(::ftruncate(descriptor, static_cast<off_t>(text.size() - 7)), 0);
                break;
            case Change::Longer:
                ASSERT_EQ(::pwrite(descriptor, "1\n", 2, static_cast<off_t>(text.size())), 2);
                break;
        }
        std::vector<std::size_t> bins;
        const std::optional<std::string> refusal = count_second_pass(in, pass, bin_count, bins);
        if (c.change == Change::None) {
            EXPECT_EQ(refusal, std::nullopt);
            EXPECT_EQ(bins, expected);
        } else {
            ASSERT_TRUE(refusal.has_value());
            EXPECT_EQ(refusal->rfind(c.refusal, 0), 0u) << *refusal;
        }
    }
}

// A file that cannot hold the count's values is not read twice: its count
// is refused for its memory as from a pipe.
TEST(FilePasses, NeedRoomInTheFileForTheCount) {
    AnswersFile file("5 1 2 3 4 5 ");
    if (!regular_file_size(file.descriptor())) {
        GTEST_SKIP() << NO_SIZE;
    }
    std::istream& in = file.in;
    std::size_t count = 0;
    Answer answer;
    ASSERT_TRUE(read_whole(in, count, answer));
    EXPECT_TRUE(can_read_twice(in, 5));
    EXPECT_TRUE(can_read_twice(in, 6));  // "1 2 3 4 5 6" would fit in its 11 characters
    EXPECT_FALSE(can_read_twice(in, 7));
}

}  // namespace
