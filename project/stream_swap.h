#pragma once

#include <istream>
#include <ostream>
#include <streambuf>

// Makes a standard stream read or write through `buffer` for the guard's
// life, then gives it back the buffer it had (a stream's own state is
// cleared at each swap). An output stream is flushed before each swap, so
// that nothing written goes through the other buffer.
class StreamSwap {
public:
    StreamSwap(std::istream& in, std::streambuf* buffer)
        : stream_(in), previous_(in.rdbuf(buffer)) {}
    StreamSwap(std::ostream& out, std::streambuf* buffer)
        : stream_(out), out_(&out), previous_(out.flush().rdbuf(buffer)) {}
    StreamSwap(const StreamSwap&) = delete;
    StreamSwap& operator=(const StreamSwap&) = delete;
    ~StreamSwap() {
        if (out_ != nullptr) {
            out_->flush();
        }
        stream_.rdbuf(previous_);
    }

private:
    std::ios& stream_;
    std::ostream* out_ = nullptr;
    std::streambuf* previous_;
};
