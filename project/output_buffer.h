#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <streambuf>

#include "allocation.h"

// Standard output, or standard error, as a stream buffer that writes with
// the POSIX write: the chart's many small pieces gather in up to 64 KiB, and
// pieces at least that large go out straight from where they are. A
// descriptor set non-blocking by whoever started the program is waited on
// and a short write goes on where it stopped, so a slow reader only slows
// the chart down. A write that fails fails the stream's next flush or write
// and leaves its errno, which stays the reason of every later attempt:
// nothing is written after it.
//
// The buffer's memory is taken at the first write, less than its size where
// that cannot be had, and none at all (every piece written as it comes)
// where not even a little can, or where the size is 0: standard error's
// prompts and refusals go out as they come, taking no memory.
class OutputBuffer : public std::streambuf {
public:
    static constexpr std::size_t SIZE = std::size_t{1} << 16;

    // A buffer `held` from SIGPIPE writes with write_all_held (system.h).
    explicit OutputBuffer(int descriptor = 1, std::size_t size = SIZE, bool held = false)
        : descriptor_(descriptor), wanted_(size), held_(held) {}
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize size) override;
    int sync() override;

private:
    void take_room();
    bool drain();
    bool write_out(const char* text, std::size_t size);

    int descriptor_;
    std::size_t wanted_;
    bool held_;
    Memory data_;
    std::size_t size_ = 0;
    bool room_taken_ = false;
    int error_ = 0;  // the errno of the write that failed, 0 while none has
};

// The buffer for `out` (standard output or standard error) to write through
// (stream_swap.h): `buffer` where the system has POSIX descriptors, `out`'s
// own elsewhere. `buffer` must outlive the writes.
std::streambuf* standard_output_buffer(std::ostream& out, OutputBuffer& buffer);
