#pragma once

#include <cstddef>

// The one place that knows whether the system has POSIX descriptors (read,
// write, poll, lseek) under the standard streams. Where it has, the program
// reads standard input and writes standard output through buffers of its own
// (input_buffer.h, output_buffer.h); elsewhere (Windows, MinGW as well as
// MSVC, whose C runtime has only look-alikes) the standard library's streams
// are left as they are.
#if __has_include(<unistd.h>) && __has_include(<poll.h>) && !defined(_WIN32)
#define HISTOGRAM_POSIX_DESCRIPTORS 1
inline constexpr bool HAS_POSIX_DESCRIPTORS = true;
#else
inline constexpr bool HAS_POSIX_DESCRIPTORS = false;
#endif

// Reads what `descriptor` has, at most `size` bytes, and returns how many came,
// 0 at the end of the input. Waits while there is nothing, a non-blocking
// descriptor as well as a blocking one, and goes on after interruptions;
// returns -1 with errno set when the read failed.
std::ptrdiff_t read_waiting(int descriptor, char* data, std::size_t size);

// Writes all `size` bytes to `descriptor`, going on after short writes and
// interruptions and waiting while a non-blocking descriptor takes nothing.
// Returns false with errno set when a write failed.
bool write_all(int descriptor, const char* data, std::size_t size);

// Moves the file offset of `descriptor` back by `count` bytes, where the
// descriptor has one (a regular file); pipes and terminals are left alone.
// Returns whether the offset is now where it should be.
bool give_back(int descriptor, std::size_t count);

// Whether `descriptor` is a terminal, which echoes what the user types.
bool is_terminal(int descriptor);
