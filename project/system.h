#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Everything the program asks of the operating system, in one place: the
// descriptors under the standard streams, the figures of its memory, the
// words of its errors. POSIX systems and Windows differ here: in the
// functions below, and in HAS_POSIX_DESCRIPTORS, which the stream buffers
// branch on.
//
// Where the system has POSIX descriptors the program reads standard input and
// writes standard output and standard error through buffers of its own
// (input_buffer.h, output_buffer.h); elsewhere (Windows, MinGW as well as
// MSVC, whose C runtime has only look-alikes) the standard library's streams
// are left as they are.
#if defined(_WIN32)
inline constexpr bool HAS_POSIX_DESCRIPTORS = false;
#else
inline constexpr bool HAS_POSIX_DESCRIPTORS = true;
#endif

// Binds, while the stack is still shallow, the calls that the C library makes
// to its own functions through lazy bindings (glibc lets a program replace
// realloc, and binds its own calls to it at the first): a call bound late
// saves every vector register on the stack wherever it comes, and the
// chart's locale switch makes the first call to realloc deep inside it.
void bind_library_calls();

// Reads what `descriptor` has, at most `size` bytes, and returns how many came,
// 0 at the end of the input. Waits while there is nothing, a non-blocking
// descriptor as well as a blocking one, and goes on after interruptions;
// returns -1 with errno set when the read failed.
std::ptrdiff_t read_waiting(int descriptor, char* data, std::size_t size);

// Writes all `size` bytes to `descriptor`, going on after short writes and
// interruptions and waiting while a non-blocking descriptor takes nothing.
// Returns false with errno set when a write failed.
bool write_all(int descriptor, const char* data, std::size_t size);

// Writes as write_all does, but where the descriptor's reader has gone the
// write fails with EPIPE instead of ending the program by SIGPIPE, which
// stays at its default for every other write: standard error's prompts and
// refusals must not cost the chart on standard output, nor what was read
// ahead of a file.
bool write_all_held(int descriptor, const char* data, std::size_t size);

// Moves the file offset of `descriptor` back by `count` bytes, where the
// descriptor has one (a regular file); pipes and terminals are left alone.
// Returns whether the offset is now where it should be.
bool give_back(int descriptor, std::size_t count);

// Whether `descriptor` is a terminal, which echoes what the user types.
bool is_terminal(int descriptor);

// Whether `descriptor` is a pipe (a FIFO, named or not); false on Windows,
// whose standard input the program does not read through a descriptor.
bool is_pipe(int descriptor);

// Waits up to `milliseconds` until a read of `descriptor` would not wait:
// something came, the writers are gone, or the descriptor is in error (the
// read then says why). False when the time ran out first, or the wait was
// interrupted.
bool wait_readable(int descriptor, int milliseconds);

// The reason of a failed system call (an errno value) as one line of text
// for a message: the C locale's text ("No space left on device"), whatever
// locale the program has switched to since it started.
std::string error_text(int error_number);

// The process's own limits on its memory, in bytes, 0 for none: its address
// space (RLIMIT_AS; on Windows the user-mode address space) and its data
// (RLIMIT_DATA, which Linux counts every private writable mapping against
// since 4.7, the values' and the bins' as well).
std::uint64_t address_space_limit();
std::uint64_t data_limit();

// The physical memory the system says it can give now without taking it
// from anyone (Windows' available physical memory, POSIX's free pages where
// sysconf says, its physical pages otherwise), 0 where it says nothing. On
// Linux /proc/meminfo's MemAvailable says it better, and comes first
// (memory_limit.cpp).
std::uint64_t physical_memory_free();

// A file's whole text, read in small pieces through a descriptor, not a file
// stream, whose buffer is 8 KiB of memory that a tight limit may not leave.
// False where it cannot be read (on Windows: always, having no such files).
bool read_text(const std::string& name, std::string& text);

// Whether a file of that name exists, found without opening it.
bool file_exists(const std::string& name);

// The names of the folders in `folder`, empty where it cannot be listed.
std::vector<std::string> subfolders(const std::string& folder);

// This process's id, as the files of /proc and of control groups write it.
std::uint64_t process_id();

// Maps the pages of [first, first + bytes), memory about to be written, in
// one request to the system instead of one fault per page, where the system
// offers it (Linux 5.14 and later); elsewhere, or when it fails, the pages
// are mapped by their faults as usual.
void prepare_for_writing(void* first, std::size_t bytes);

// The size of the regular file on `descriptor`, none for anything else (a
// pipe, a terminal) and on Windows, whose standard input the program does
// not read through a descriptor.
std::optional<std::uint64_t> regular_file_size(int descriptor);

// The file offset of `descriptor` (a regular file's), none where it has none.
std::optional<std::uint64_t> file_offset(int descriptor);

// Moves the file offset of `descriptor` to `offset`; whether it moved.
bool move_file_offset(int descriptor, std::uint64_t offset);

// Reads up to `size` bytes of the file on `descriptor` from `offset` without
// moving its file offset, going on after interruptions and short reads.
// Returns how many came, fewer at the end of the file; -1 when a read failed.
std::ptrdiff_t read_file_at(int descriptor, char* data, std::size_t size, std::uint64_t offset);

// How many processors the process may run on (its CPU affinity), 0 where the
// system does not say.
std::size_t affinity_processors();
