/*
 * Summarises a file's values in one reading and counts them into bins in a second. Both readings
 * feed a Tally, through blocks read on threads where file_threads grants some, then through
 * read_slices for whatever count is still missing. The first moves the stream on and leaves its
 * tally and file offsets in a FirstPass. The second takes its bin bounds from that record, reads
 * by descriptor and offset, and accepts its counts only when its own tally, end offset and the
 * file size agree with the record. So can_read_twice comes first, then read_first_pass, then
 * count_second_pass.
 */
#include "file_passes.h"

#include <algorithm>

#include <streambuf>

#include "block_reader.h"
#include "cxx20_shim.h"
#include "histogram_internal.h"
#include "input_buffer.h"
#include "reader.h"
#include "system.h"

namespace {

// The values read a slice at a time by the reader, 1 MiB of them.
constexpr std::size_t SLICE = (std::size_t{1} << 20) / sizeof(double);

// What a pass has seen of the values so far.
struct Tally {
    std::size_t count = 0;
    Range range{0.0, 0.0};
    std::uint64_t digest = 0;

    void add(const std::vector<double>& values) {
        for (const double value : values) {
            // The first value replaces the initial 0.0 range, which would otherwise widen the
            // range of values such as 5 and 7 down to 0.
            if (count++ == 0) {
                range = {value, value};
            }
            widen(range, value);
            // Multiplying before adding makes the digest depend on the order of the values, and
            // the added 1 lets a leading 0.0, whose bits are all zero, change it from 0 to 1.
            // Overflow wraps, as unsigned arithmetic does.
            digest = digest * 0x9E3779B97F4A7C15u + histogram::bit_cast<std::uint64_t>(value) + 1;
        }
    }
};

// A stretch of a file as a stream buffer, read with pread, so that the file
// offset that standard input shares stays where the dialogue left it.
class FileStretch : public std::streambuf {
public:
    FileStretch(int descriptor, std::uint64_t from, std::uint64_t end)
        : descriptor_(descriptor), next_(from), end_(end), data_(std::size_t{64} << 10) {}
    // The file offset of the next unread character: with next_ at 150 and 30 characters still in
    // the buffer, it is 120.
    std::uint64_t position() const { return next_ - static_cast<std::uint64_t>(egptr() - gptr()); }

protected:
    int_type underflow() override {
        if (gptr() != egptr()) {
            return traits_type::to_int_type(*gptr());
        }
        // The inner min keeps the unsigned subtraction from wrapping once next_ has reached end_;
        // want is then 0 and the stretch ends.
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(data_.size(), end_ - std::min(end_, next_)));
        const std::ptrdiff_t got =
            want == 0 ? 0 : read_file_at(descriptor_, data_.data(), want, next_);
        // A failed read ends the stretch just as its end does, so the reader finds values missing.
        if (got <= 0) {
            return traits_type::eof();
        }
        next_ += static_cast<std::uint64_t>(got);
        setg(data_.data(), data_.data(), data_.data() + got);
        return traits_type::to_int_type(*gptr());
    }

private:
    int descriptor_;
    std::uint64_t next_;
    std::uint64_t end_;
    std::vector<char> data_;
};

// Reads up to `count` values of `in` into `tally` with the reader, a slice
// at a time, each slice also handed to `also`; returns whether all came.
template <class Also>
bool read_slices(std::istream& in, std::size_t count, Tally& tally, Answer& answer, Also also) {
    std::vector<double> slice;
    // `count` is the total including what the tally already holds, so a reading begun in blocks
    // goes on here without starting over.
    slice.reserve(std::min(SLICE, count - std::min(count, tally.count)));
    while (tally.count < count) {
        slice.clear();
        const std::size_t want = std::min(SLICE, count - tally.count);
        const std::size_t got = read_doubles(in, slice, want, answer);
        tally.add(slice);
        also(slice);
        if (got < want) {
            return false;
        }
    }
    return true;
}

std::string changed(const std::string& cause) {
    return "the file on standard input changed between its two readings: " + cause;
}

}  // namespace

bool can_read_twice(std::istream& in, std::size_t count) {
    const InputBuffer* const buffer = input_buffer_of(in);
    if (buffer == nullptr) {
        return false;
    }
    const std::optional<std::uint64_t> position = buffer->file_position();
    const std::optional<std::uint64_t> size = regular_file_size(buffer->descriptor());
    // Five bytes left, as in "1 2 3", give (5 + 1) / 2 = 3 values at most.
    return position && size && *size >= *position &&
           (*size - *position + 1) / 2 >= static_cast<std::uint64_t>(count);
}

std::size_t read_first_pass(std::istream& in, std::size_t count, FirstPass& pass, Answer& answer) {
    // The pointer is used unchecked, so can_read_twice must have accepted `in` before.
    InputBuffer* const buffer = input_buffer_of(in);
    pass.start = buffer->file_position().value_or(0);
    pass.size = regular_file_size(buffer->descriptor()).value_or(0);
    Tally tally;
    if (const std::size_t threads = file_threads(in, 0); threads > 0) {
        read_file_blocks(in, count, threads,
                         [&](const std::vector<double>& block) { tally.add(block); });
    }
    read_slices(in, count, tally, answer, [](const std::vector<double>&) {});
    pass.end = buffer->file_position().value_or(0);
    pass.count = tally.count;
    pass.min = tally.range.smallest;
    pass.max = tally.range.largest;
    pass.digest = tally.digest;
    return tally.count;
}

std::optional<std::string> count_second_pass(std::istream& in, const FirstPass& pass,
                                             std::size_t bin_count,
                                             std::vector<std::size_t>& bins) {
    const int descriptor = input_buffer_of(in)->descriptor();
    const std::string size_changed =
        changed("its size is no longer " + std::to_string(pass.size) + " bytes");
    if (regular_file_size(descriptor) != pass.size) {
        return size_changed;
    }
    const BinCounter counter = bin_counter(pass.min, pass.max, bin_count);
    bins.assign(bin_count, 0);
    const auto count = [&](const std::vector<double>& values) {
        count_into(counter, values.data(), values.data() + values.size(), bins);
    };
    Tally tally;
    std::uint64_t resume = pass.start;
    if (const std::size_t threads = file_threads(in, 0); threads > 0) {
        resume = read_blocks(descriptor, pass.start, pass.count, threads,
                             [&](const std::vector<double>& block) {
                                 tally.add(block);
                                 count(block);
                             });
    }
    FileStretch stretch(descriptor, resume, pass.end);
    std::istream rest(&stretch);
    Answer answer;
    const bool all = read_slices(rest, pass.count, tally, answer, count);
    // The range is compared by bits because == would take -0.0 for 0.0 and would never find a
    // not-a-number equal to itself. On refusal `bins` already holds counts, which must not be
    // used.
    if (!all || stretch.position() != pass.end || tally.digest != pass.digest ||
        histogram::bit_cast<std::uint64_t>(tally.range.smallest) !=
            histogram::bit_cast<std::uint64_t>(pass.min) ||
        histogram::bit_cast<std::uint64_t>(tally.range.largest) !=
            histogram::bit_cast<std::uint64_t>(pass.max)) {
        return changed("its values are not those it had");
    }
    // Checked again because the size could have changed while the values were being read.
    if (regular_file_size(descriptor) != pass.size) {
        return size_changed;
    }
    return std::nullopt;
}
