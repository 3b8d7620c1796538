#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <vector>

// The values of a regular file or a pipe converted on several threads, a
// block of the input at a time, with the same values as the reader
// (reader.h) reading them one after another.
//
// The file is cut into blocks of `block` bytes, each moved on to just after
// white space, so that every block holds whole words; the reader's own
// read_doubles converts a block's words from memory (pread, never a mapping
// of the file, which a file cut short under it would turn into SIGBUS). The
// calling thread takes the blocks in the file's order and keeps each block's
// values only while the block was read to its end without a failure and
// leaves at least one value of the count for the reader: everything else (a
// value that is no number, a word that runs across the `overlap` bytes after
// a cut, the last value of the count, what the file holds after its last
// whole block) is left to the reader, on the calling thread, from the start
// of the first block that was not kept. The reader then meets it exactly
// where it would have reading alone, with what it read before the same
// values, so that the refusals, their words and the read-ahead given back
// are the reader's own.
//
// From a pipe the workers read the blocks too, one at a time, through the
// program's input buffer (input_buffer.h), starting with what the buffer
// holds: a block of `block` bytes at most of what the pipe gives, cut just
// after its last white space, the rest starting the next block. The one
// reading waits for more only as the reader alone would: while blocks are
// converted or wait to be kept it looks again every few milliseconds, and
// with none it hands on what it read before it waits, so that a writer that
// waits for the prompt after the values gets it. Everything read ahead from
// the first block not kept on goes back to the input buffer, which the
// reader reads first; the end of the input or a failed read comes after it,
// where the reader alone would have met it.
//
// Every thread holds at most two blocks and their values: 2 x (block +
// overlap) bytes of text and 8 bytes for every two of them.
struct BlockLayout {
    std::size_t block = std::size_t{256} << 10;
    std::size_t overlap = std::size_t{4} << 10;
};

// What takes each block's values, in the file's order.
using BlockValues = std::function<void(const std::vector<double>&)>;

// Converts the whole blocks of the file on `descriptor` from `start`, a
// position just after white space or where its values begin, on `threads`
// threads, and hands the values of the blocks it keeps to `keep`, fewer than
// `room` in all. Returns the position where the reader goes on: just after
// the last block kept, `start` where none was.
std::uint64_t read_blocks(int descriptor, std::uint64_t start, std::size_t room,
                          std::size_t threads, const BlockValues& keep,
                          const BlockLayout& layout = {});

class InputBuffer;

// Converts the values that `input`, reading a pipe, hands out from where it
// stands, in blocks on `threads` threads, and hands the values of the blocks
// it keeps to `keep`, fewer than `room` in all; leaves `input` with what it
// read ahead of the reader handed back.
void read_pipe_blocks(InputBuffer& input, std::size_t room, std::size_t threads,
                      const BlockValues& keep, const BlockLayout& layout = {});

// The memory that read_blocks or read_pipe_blocks holds with `threads`
// threads, the threads' stacks included.
std::uint64_t block_memory(std::size_t threads, const BlockLayout& layout = {});

// How many threads read the values of `in` in blocks: as many as the
// process may use, where `in` reads a regular file through the program's
// input buffer (input_buffer.h) and the memory that the `held` bytes of the
// values leave has room for them; 0 otherwise.
std::size_t file_threads(std::istream& in, std::uint64_t held);
// The same where `in` reads a pipe through the program's input buffer.
std::size_t pipe_threads(std::istream& in, std::uint64_t held);

// read_blocks on the file `in` reads, from where it stands, on `threads`
// threads (file_threads); leaves `in` where the reader goes on and returns
// that position.
std::uint64_t read_file_blocks(std::istream& in, std::size_t room, std::size_t threads,
                               const BlockValues& keep);

// Reads values of `count` into `values` on as many threads as the process
// may use where `in` reads a regular file or a pipe through the program's
// input buffer (input_buffer.h), the values are many enough to pay for the
// threads, and the memory that the `held` bytes of the values leave has room
// for them, leaving `in` where the reader goes on; otherwise leaves all to
// the reader.
void read_values_in_parallel(std::istream& in, std::size_t count, std::vector<double>& values,
                             std::uint64_t held);
