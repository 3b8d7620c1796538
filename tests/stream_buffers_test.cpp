#include <gtest/gtest.h>

#include "input_buffer.h"
#include "output_buffer.h"
#include "system.h"

// The buffers work on POSIX descriptors; elsewhere (HAS_POSIX_DESCRIPTORS)
// the program does not use them.
#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A file of its own, removed at the end.
class TemporaryFile {
public:
    TemporaryFile() : descriptor_(::mkstemp(name_.data())) {}
    ~TemporaryFile() {
        ::close(descriptor_);
        ::unlink(name_.c_str());
    }
    int descriptor() const { return descriptor_; }
    std::string text() const {
        std::string text;
        char piece[4096];
        ssize_t got = 0;
        for (off_t at = 0; (got = ::pread(descriptor_, piece, sizeof piece, at)) > 0; at += got) {
            text.append(piece, static_cast<std::size_t>(got));
        }
        return text;
    }

private:
    std::string name_ = "/tmp/histogram-buffers-XXXXXX";
    int descriptor_;
};

std::string pattern(std::size_t size, std::size_t seed) {
    std::string text(size, ' ');
    for (std::size_t k = 0; k < size; ++k) {
        text[k] = static_cast<char>('a' + (k * 7 + seed) % 26);
    }
    return text;
}

// Pieces around the buffer's size, small ones between them and single
// characters: the file holds exactly what went in, in order.
TEST(OutputBuffer, WritesEveryPieceInOrder) {
    constexpr std::size_t SIZE = OutputBuffer::SIZE;
    const std::vector<std::vector<std::size_t>> sequences = {
        {1, 2, 3},
        {SIZE},
        {SIZE - 1, 1, 1},
        {SIZE - 1, 2},
        {10, SIZE},
        {10, SIZE - 10, SIZE + 1, 3},
        {SIZE * 3 + 5, 7, SIZE * 2},
        {100, 200, 300, 70000, 1, 65000, 600, 131072},
    };
    for (const auto& sizes : sequences) {
        TemporaryFile file;
        OutputBuffer buffer(file.descriptor());
        std::ostream out(&buffer);
        std::string expected;
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            const std::string piece = pattern(sizes[k], k);
            if (piece.size() == 1) {
                out.put(piece[0]);
            } else {
                out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            }
            expected += piece;
        }
        out.flush();
        EXPECT_TRUE(out.good());
        EXPECT_EQ(file.text() == expected, true) << sizes.size() << " pieces, first " << sizes[0];
    }
}

// A descriptor that takes no writes: the stream goes bad, errno says why, and
// says so again at every later attempt, which writes nothing.
TEST(OutputBuffer, KeepsTheReasonOfAFailedWrite) {
    TemporaryFile file;
    std::string path = "/proc/self/fd/";
    path += std::to_string(file.descriptor());
    const int read_only = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(read_only, 0);
    {
        OutputBuffer buffer(read_only);
        std::ostream out(&buffer);
        out << "<svg>";
        out.flush();
        EXPECT_TRUE(out.bad());
        EXPECT_EQ(errno, EBADF);
        errno = 0;
        EXPECT_EQ(buffer.pubsync(), -1);
        EXPECT_EQ(errno, EBADF);
        errno = 0;
        const std::string large = pattern(3 * OutputBuffer::SIZE, 1);
        EXPECT_LT(buffer.sputn(large.data(), static_cast<std::streamsize>(large.size())),
                  static_cast<std::streamsize>(large.size()));
        EXPECT_EQ(errno, EBADF);
    }
    ::close(read_only);
    EXPECT_EQ(file.text(), "");
}

// What the reads took ahead goes back to the file: the next reader starts
// just after the last character extraction took (the number's end, not the
// white space after it).
TEST(InputBuffer, GivesBackWhatWasReadAhead) {
    struct Case {
        std::string taken;
        std::string rest;
        int numbers;
    };
    const Case cases[] = {
        {"5 1 2", " 3\n", 3},
        {"\n\n  7", "\n", 1},
        // Far beyond the buffer's 1 MiB, starting with white space.
        {"1 2 3", std::string(1, ' ').append(pattern(3 << 20, 0)), 3},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        TemporaryFile file;
        const std::string text = c.taken + c.rest;
        ASSERT_EQ(::write(file.descriptor(), text.data(), text.size()),
                  static_cast<ssize_t>(text.size()));
        ASSERT_EQ(::lseek(file.descriptor(), 0, SEEK_SET), 0);
        InputBuffer buffer(file.descriptor());
        std::istream in(&buffer);
        for (int k = 0; k < c.numbers; ++k) {
            int number = 0;
            EXPECT_TRUE(in >> number);
        }
        buffer.pubsync();
        EXPECT_EQ(::lseek(file.descriptor(), 0, SEEK_CUR), static_cast<off_t>(c.taken.size()))
            << c.taken;
        // Given back once: the buffer is empty, a second call moves nothing.
        buffer.pubsync();
        EXPECT_EQ(::lseek(file.descriptor(), 0, SEEK_CUR), static_cast<off_t>(c.taken.size()));
    }
}

}  // namespace
#endif
