#include "block_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

#include "block_reading.h"
#include "processors.h"
#include "reader.h"
#include "system.h"
#include "workers.h"

namespace block_reading {

void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << outcome.bits.size() << " values, failure " << static_cast<int>(outcome.failure)
         << " on \"" << outcome.word << (outcome.cut ? "...\"" : "\"") << ", state "
         << outcome.state << ", " << outcome.taken << " characters taken";
}

void PrintTo(const PipeOutcome& outcome, std::ostream* out) {
    PrintTo(outcome.values, out);
    *out << ", " << outcome.rest.size() << " characters left, error " << outcome.error;
}

}  // namespace block_reading

namespace {

using block_reading::appended_to;
using block_reading::finish;
using block_reading::Outcome;
using block_reading::PieceSource;
using block_reading::PipeOutcome;
using block_reading::read_in_pieces;

// The text in a file of its own, on a descriptor.
struct TextFile {
    explicit TextFile(const std::string& text) : file(std::tmpfile(), &std::fclose) {
        std::fwrite(text.data(), 1, text.size(), file.get());
        std::fflush(file.get());
    }
    int descriptor() const { return fileno(file.get()); }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file;
};

// Words of every kind the reader meets: mostly plain numbers, with what it
// refuses or reads on its slower path among them.
std::string random_word(std::mt19937_64& random) {
    static const char* const ODD[] = {"+3",    "1e5", "-.5e-3", "1e",     "abc",   "1,5",
                                      "1.2.3", "-",   "nan",    "inf",    "1e400", "0x10",
                                      "12abc", ".",   "-0",     "1e-400", "+",     "2,"};
    const std::uint64_t kind = random() % 1000;
    if (kind < 4) {
        return ODD[random() % std::size(ODD)];
    }
    if (kind < 6) {
        // Longer than any overlap the test gives.
        return std::string(40 + random() % 60, '7');
    }
    std::string word = (random() % 4 == 0) ? "-" : "";
    word += std::to_string(random() % 100000);
    if (random() % 2 == 0) {
        word += '.';
        word += std::to_string(random() % 1000000);
    }
    return word;
}

std::string random_space(std::mt19937_64& random) {
    static const char SPACE[] = {' ', ' ', ' ', '\n', '\t', '\r', '\v', '\f'};
    std::string space(1 + (random() % 8 == 0 ? random() % 30 : 0), ' ');
    for (char& c : space) {
        c = SPACE[random() % sizeof SPACE];
    }
    return space;
}

// The blocks give what the reader alone gives, for counts that end before,
// inside and after the text, with refused words anywhere, cuts inside words
// and at white space, and words that run across the overlap.
TEST(BlockReader, ReadsAsTheReaderAlone) {
    std::mt19937_64 random(0x5eed32);
    for (int round = 0; round < 400; ++round) {
        std::string text = random() % 2 == 0 ? random_space(random) : "";
        const std::size_t words = 20 + random() % 400;
        for (std::size_t k = 0; k < words; ++k) {
            text += random_word(random) + random_space(random);
        }
        if (random() % 2 == 0) {
            text += random_word(random);  // at the very end, without white space
        }
        const std::size_t count = 1 + random() % (words + 10);
        const BlockLayout layout{static_cast<std::size_t>(8 + random() % 120),
                                 static_cast<std::size_t>(1 + random() % 24)};
        const std::size_t threads = 1 + random() % 4;
        SCOPED_TRACE("round " + std::to_string(round));

        std::vector<double> alone;
        const Outcome expected = finish(alone, text, count, 0);

        const TextFile file(text);
        std::vector<double> values;
        const std::uint64_t resume =
            read_blocks(file.descriptor(), 0, count, threads, appended_to(values), layout);
        ASSERT_LE(resume, text.size());
        ASSERT_LT(values.size(), count);
        EXPECT_EQ(finish(values, text.substr(resume), count, resume), expected);
    }
}

// The same texts from a pipe, after a count: its pieces of any size, the
// buffer's read-ahead after the count the start of the first block, a word
// that fills a block, a read that fails anywhere. The values, where and why
// they stop, what is left to read after them and the failure are the
// reader's alone.
TEST(BlockReader, ReadsAPipeAsTheReaderAlone) {
    std::mt19937_64 random(0x5eed33);
    int rounds_kept = 0;
    for (int round = 0; round < 400; ++round) {
        std::string text = std::to_string(1 + random() % 420) + random_space(random);
        const std::size_t words = 20 + random() % 400;
        for (std::size_t k = 0; k < words; ++k) {
            text += random_word(random) + random_space(random);
        }
        text += random() % 2 == 0 ? random_word(random) : "";
        const std::size_t fail_at = random() % 3 == 0 ? random() % text.size() : text.size();
        const std::size_t longest_piece = 1 + random() % 300;
        const BlockLayout layout{static_cast<std::size_t>(8 + random() % 120), 1};
        const std::size_t threads = 1 + random() % 4;
        SCOPED_TRACE("round " + std::to_string(round));

        PieceSource whole(text, fail_at, [&] { return 1 + random() % longest_piece; });
        const PipeOutcome expected = read_in_pieces(whole, [](auto&, auto, auto&) {});
        PieceSource pieces(text, fail_at, [&] { return 1 + random() % longest_piece; });
        EXPECT_EQ(
            read_in_pieces(pieces,
                           [&](InputBuffer& input, std::size_t count, std::vector<double>& values) {
                               read_pipe_blocks(input, count, threads, appended_to(values), layout);
                               ASSERT_LT(values.size(), std::max<std::size_t>(count, 1));
                               rounds_kept += values.empty() ? 0 : 1;
                           }),
            expected);
    }
    bool threads = false;
    run_with_workers(
        1, [] {}, [&](std::size_t made) { threads = made > 0; });
    // Not a test that passes for want of blocks kept.
    EXPECT_GT(rounds_kept, threads ? 100 : -1);
}

// A file read from a position other than its start: the blocks begin there.
TEST(BlockReader, StartsWhereTheReaderStood) {
    std::string text = "3 ";
    for (int k = 0; k < 5000; ++k) {
        text += std::to_string(k) + ".5 ";
    }
    const TextFile file(text);
    if (!regular_file_size(file.descriptor())) {
        // emscripten's files under node: the program reads no file in blocks there.
        GTEST_SKIP() << "this platform's temporary files have no size";
    }
    bool threads = false;
    run_with_workers(
        1, [] {}, [&](std::size_t made) { threads = made > 0; });
    if (!threads) {
        GTEST_SKIP() << "this build has no threads: the reader reads every block alone";
    }
    std::vector<double> values;
    const std::uint64_t resume =
        read_blocks(file.descriptor(), 1, 4000, 3, appended_to(values), {64, 8});
    ASSERT_GT(values.size(), 3000u);
    EXPECT_EQ(finish(values, text.substr(resume), 4000, resume), [&] {
        std::vector<double> alone;
        return finish(alone, text.substr(1), 4000, 1);
    }());
}

struct QuotaCase {
    const char* quota;
    const char* period;
    std::optional<std::size_t> processors;
};

TEST(Processors, QuotasRoundUp) {
    const QuotaCase cases[] = {
        {"-1\n", "100000\n", std::nullopt},
        {"100000\n", "100000\n", 1},
        {"150000", "100000", 2},
        {"1000", "100000", 1},
        {"1600000", "100000", 16},
        {"x", "100000", std::nullopt},
        {"100000", "0", std::nullopt},
    };
    for (const QuotaCase& c : cases) {
        EXPECT_EQ(v1_quota_processors(c.quota, c.period), c.processors)
            << c.quota << " " << c.period;
        EXPECT_EQ(v2_quota_processors(std::string(c.quota) + " " + c.period), c.processors)
            << c.quota;
    }
    EXPECT_EQ(v2_quota_processors("max 100000\n"), std::nullopt);
}

TEST(Processors, QuotaFoldersFromTheGroupUp) {
    const std::vector<QuotaFolder> folders =
        quota_folders("9:name=systemd:/\n4:memory:/box\n2:cpu,cpuacct:/box/run\n0::/top\n");
    const std::vector<std::string> expected = {"/sys/fs/cgroup/cpu/box/run",
                                               "/sys/fs/cgroup/cpu/box", "/sys/fs/cgroup/cpu",
                                               "/sys/fs/cgroup/top", "/sys/fs/cgroup"};
    ASSERT_EQ(folders.size(), expected.size());
    for (std::size_t k = 0; k < folders.size(); ++k) {
        EXPECT_EQ(folders[k].folder, expected[k]);
        EXPECT_EQ(folders[k].v1, k < 3);
    }
}

}  // namespace
