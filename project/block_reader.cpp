#include "block_reader.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <streambuf>

#include "input_buffer.h"
#include "memory_limit.h"
#include "number_grammar.h"
#include "processors.h"
#include "reader.h"
#include "system.h"
#include "workers.h"

namespace {

// A block's text as a stream buffer, for the reader.
struct TextBuffer : std::streambuf {
    void show(char* first, char* last) { setg(first, first, last); }
};

// Below this many values a count is read faster than threads start.
constexpr std::size_t FEWEST_VALUES = std::size_t{1} << 16;

// How long a worker reading a pipe waits for more while blocks are
// converted or wait to be kept, before it looks again: those blocks may end
// the count, and then the reader goes on with what was read, without
// waiting for more than it needs (a writer may wait for the prompt that
// follows the values).
constexpr int PIPE_WAIT_MS = 10;

// Free: no block; a file's worker reads the next into it, or a pipe's
// reader fills it. Filling: a pipe's next block, being read. Filled: a
// pipe's block read, for a worker to convert.
enum class SlotState { Free, Filling, Filled, Busy, Ready };

// One block's room: its text, its values and what was found.
struct Slot {
    std::vector<char> text;
    std::vector<double> values;
    TextBuffer buffer;
    std::istream stream{&buffer};
    SlotState state = SlotState::Free;
    std::uint64_t index = 0;
    std::uint64_t end = 0;  // a file's: where the block's words end
    // A pipe's: `size` bytes of text, the block's words before `last` and
    // the start of the next block after it.
    std::size_t size = 0;
    std::size_t last = 0;
    bool whole = false;  // read to its end without a failure
};

std::size_t text_room(const BlockLayout& layout) { return layout.block + layout.overlap + 1; }
std::size_t value_room(const BlockLayout& layout) { return text_room(layout) / 2 + 1; }

// The first index at or after `from` of `text` that follows white space, or
// `size` where none does.
std::size_t word_start(const char* text, std::size_t from, std::size_t size) {
    std::size_t i = from;
    while (i < size && !is_space(text[i - 1])) {
        ++i;
    }
    return i < size || (i == size && is_space(text[i - 1])) ? i : size + 1;
}

// Converts the words of [first, last) of the slot's text.
void convert_words(Slot& slot, std::size_t first, std::size_t last) {
    slot.buffer.show(slot.text.data() + first, slot.text.data() + last);
    slot.stream.clear();
    Answer answer;
    read_doubles(slot.stream, slot.values, std::numeric_limits<std::size_t>::max(), answer);
    slot.whole = answer.failure == ReadFailure::InputEnded;
}

// Reads and converts block `index` of the file from `start` into `slot`.
void convert_file_block(int descriptor, std::uint64_t start, const BlockLayout& layout,
                        Slot& slot) {
    const std::uint64_t nominal = start + slot.index * layout.block;
    // From the byte before the cut, to see whether a word starts at it.
    const std::uint64_t from = slot.index == 0 ? start : nominal - 1;
    char* const text = slot.text.data();
    // A file cut short since its size was taken gives less, and a cut that
    // lies beyond what came is not found: the reader reads what is there.
    const std::ptrdiff_t got = read_file_at(
        descriptor, text, static_cast<std::size_t>(nominal + layout.block + layout.overlap - from),
        from);
    if (got <= 0) {
        return;  // a read that failed: the reader meets it too, and says why
    }
    const auto size = static_cast<std::size_t>(got);
    const std::size_t first = slot.index == 0 ? 0 : word_start(text, 1, size);
    const std::size_t last =
        word_start(text, static_cast<std::size_t>(nominal + layout.block - from), size);
    if (last > size) {
        return;  // a word runs across the overlap
    }
    slot.end = from + last;
    convert_words(slot, first, last);
}

// What the threads share: the slots and which block comes next. A file's
// blocks are all known at the start, and each worker reads the one it
// converts; a pipe's come one after another, read through `input` by one
// worker while the others convert.
struct Blocks {
    InputBuffer* input = nullptr;  // a pipe's
    int descriptor = 0;            // a file's
    std::uint64_t start = 0;
    BlockLayout layout;
    std::size_t slot_count = 0;
    std::unique_ptr<Slot[]> slots;
    std::mutex mutex;
    // Apart, so that each change wakes only the threads that wait for it:
    // the workers for a block to convert, the one reading a pipe for a free
    // slot, the calling thread for a block converted.
    std::condition_variable to_take;
    std::condition_variable to_read;
    std::condition_variable converted;
    // Under the mutex: the slots' states and these.
    std::uint64_t count = 0;  // of whole blocks of a file; of a pipe's read so far
    std::uint64_t next = 0;   // the next block to convert
    std::uint64_t kept = 0;
    bool ended = false;  // no more blocks come
    bool reader_chosen = false;
    bool stop = false;
    // The reading worker's: the bytes of block `count` in its slot, the
    // start carried from the block before included.
    std::size_t filled = 0;

    Blocks(const BlockLayout& blocks_layout, std::size_t threads)
        : layout(blocks_layout),
          slot_count(2 * threads),
          slots(std::make_unique<Slot[]>(slot_count)) {
        for (std::size_t k = 0; k < slot_count; ++k) {
            slots[k].text.resize(text_room(layout));
            slots[k].values.reserve(value_room(layout));
        }
    }
    Slot& slot(std::uint64_t index) { return slots[index % slot_count]; }
};

// Whether block `next` waits for a worker to convert it.
bool next_waits(Blocks& blocks) {
    const SlotState waiting = blocks.input != nullptr ? SlotState::Filled : SlotState::Free;
    return blocks.next < blocks.count && blocks.slot(blocks.next).state == waiting;
}

// Whether the reading worker may read more of the pipe: the next block has
// its slot.
bool may_read(Blocks& blocks) {
    const SlotState state = blocks.slot(blocks.count).state;
    return !blocks.ended && (state == SlotState::Free || state == SlotState::Filling);
}

void convert_next(Blocks& blocks, std::unique_lock<std::mutex>& lock) {
    Slot& slot = blocks.slot(blocks.next);
    slot.index = blocks.next++;
    slot.state = SlotState::Busy;
    lock.unlock();
    slot.whole = false;
    slot.values.clear();
    if (blocks.input != nullptr) {
        convert_words(slot, 0, slot.last);
    } else {
        convert_file_block(blocks.descriptor, blocks.start, blocks.layout, slot);
    }
    lock.lock();
    slot.state = SlotState::Ready;
    blocks.converted.notify_one();
}

// Where the last word of a pipe's block starts when white space comes
// before it, just after that white space: the block is cut there, and what
// follows starts the next block. 0 where there is none.
std::size_t pipe_cut(const char* text, std::size_t size) {
    std::size_t cut = size;
    while (cut > 0 && !is_space(text[cut - 1])) {
        --cut;
    }
    return cut;
}

// Hands the pipe's block read to the workers, cut (pipe_cut); a block of
// `full` bytes without white space is a word as long, which the reader
// reads alone: it goes on as a block not read whole, and nothing more is
// read. A block read in part without white space waits for more.
void queue_block(Blocks& blocks, bool full) {
    Slot& slot = blocks.slot(blocks.count);
    const std::size_t last = pipe_cut(slot.text.data(), blocks.filled);
    if (last == 0 && !full) {
        return;
    }
    slot.size = blocks.filled;
    slot.last = last == 0 ? blocks.filled : last;
    slot.state = last == 0 ? SlotState::Ready : SlotState::Filled;
    slot.whole = false;
    ++blocks.count;
    if (last == 0) {
        blocks.ended = true;
        blocks.converted.notify_one();
    }
    blocks.to_take.notify_all();
}

// Starts the text of the pipe's next block in its slot with the end of the
// block before (the start of a word, or nothing). That block keeps its text
// until then: its slot is taken again only after this one.
void start_block(Blocks& blocks) {
    Slot& slot = blocks.slot(blocks.count);
    blocks.filled = 0;
    if (blocks.count > 0) {
        const Slot& before = blocks.slot(blocks.count - 1);
        std::copy(before.text.begin() + static_cast<std::ptrdiff_t>(before.last),
                  before.text.begin() + static_cast<std::ptrdiff_t>(before.size),
                  slot.text.begin());
        blocks.filled = before.size - before.last;
    }
}

// What a read of the pipe came to.
enum class PipeRead { Waited, Partial, Full, Ended };

// Reads what the pipe has into the next block, waiting for it no longer
// than the reader alone would: while blocks are `converting` or wait to be
// kept, up to PIPE_WAIT_MS; with none, what was read goes to the workers
// first, and only a part of a word waits for its end.
PipeRead read_pipe(Blocks& blocks, bool converting) {
    char* const text = blocks.slot(blocks.count).text.data();
    if (!blocks.input->ahead_within(converting ? PIPE_WAIT_MS : 0)) {
        if (converting) {
            return PipeRead::Waited;
        }
        if (pipe_cut(text, blocks.filled) > 0) {
            return PipeRead::Partial;
        }
    }
    const std::ptrdiff_t got =
        blocks.input->read_ahead(text + blocks.filled, blocks.layout.block - blocks.filled);
    if (got <= 0) {
        return PipeRead::Ended;
    }
    blocks.filled += static_cast<std::size_t>(got);
    return blocks.filled == blocks.layout.block ? PipeRead::Full : PipeRead::Waited;
}

void read_next(Blocks& blocks, std::unique_lock<std::mutex>& lock) {
    Slot& slot = blocks.slot(blocks.count);
    const bool starts = slot.state == SlotState::Free;
    slot.state = SlotState::Filling;
    const bool converting = blocks.kept < blocks.count;
    lock.unlock();
    if (starts) {
        start_block(blocks);
    }
    const PipeRead read = read_pipe(blocks, converting);
    lock.lock();
    if (read == PipeRead::Ended) {
        // The end of the input, or a read that failed: the reader meets it
        // after the text read before it.
        blocks.ended = true;
        blocks.converted.notify_one();
    }
    if (read != PipeRead::Waited) {
        queue_block(blocks, read == PipeRead::Full);
    }
}

// The reading worker's part: reads the pipe ahead into the free slots, so
// that the others always find blocks to convert, and converts where every
// slot is taken.
void read_ahead(Blocks& blocks, std::unique_lock<std::mutex>& lock) {
    for (;;) {
        blocks.to_read.wait(lock, [&] {
            return blocks.stop || may_read(blocks) || next_waits(blocks) || blocks.ended;
        });
        if (blocks.stop) {
            return;
        }
        if (may_read(blocks)) {
            read_next(blocks, lock);
        } else if (next_waits(blocks)) {
            convert_next(blocks, lock);
        } else if (blocks.ended) {
            return;
        }
    }
}

// A worker's part: one worker reads a pipe, and every other converts.
void work_on_blocks(Blocks& blocks) {
    std::unique_lock<std::mutex> lock(blocks.mutex);
    if (blocks.input != nullptr && !blocks.reader_chosen) {
        blocks.reader_chosen = true;
        read_ahead(blocks, lock);
        return;
    }
    for (;;) {
        blocks.to_take.wait(lock, [&] {
            return blocks.stop || next_waits(blocks) ||
                   (blocks.ended && blocks.next >= blocks.count);
        });
        if (blocks.stop || !next_waits(blocks)) {
            return;
        }
        convert_next(blocks, lock);
    }
}

// Hands the values of `slot`, converted, to `keep` where the block was read
// whole and leaves at least one of the `room` values to the reader (`kept`
// of them are), and frees the slot; whether it did.
bool keep_block(Blocks& blocks, Slot& slot, std::size_t room, std::size_t& kept,
                const BlockValues& keep) {
    if (!slot.whole || slot.values.size() >= room - kept) {
        return false;
    }
    keep(slot.values);
    kept += slot.values.size();
    const std::lock_guard<std::mutex> lock(blocks.mutex);
    slot.state = SlotState::Free;
    ++blocks.kept;
    // A file's workers read into it, a pipe's reading worker. Every one of
    // them: waking one left a file's workers idle longer (six decimals on
    // four processors, 0.41 s against 0.36 s).
    (blocks.input != nullptr ? blocks.to_read : blocks.to_take).notify_all();
    return true;
}

// Hands the blocks' values to `keep` in the input's order, fewer than
// `room` in all, and stops at the first block not kept or after the last;
// stops the workers and returns where a file's reader goes on.
std::uint64_t keep_blocks(Blocks& blocks, std::size_t room, const BlockValues& keep) {
    std::uint64_t resume = blocks.start;
    std::size_t kept = 0;
    for (std::uint64_t index = 0;; ++index) {
        Slot& slot = blocks.slot(index);
        std::unique_lock<std::mutex> lock(blocks.mutex);
        blocks.converted.wait(lock, [&] {
            return index < blocks.count ? slot.state == SlotState::Ready : blocks.ended;
        });
        if (index >= blocks.count) {
            break;
        }
        lock.unlock();
        // A file's worker takes the slot again once it is kept.
        const std::uint64_t end = slot.end;
        if (!keep_block(blocks, slot, room, kept, keep)) {
            break;
        }
        resume = end;
    }
    const std::lock_guard<std::mutex> lock(blocks.mutex);
    blocks.stop = true;
    blocks.to_take.notify_all();
    blocks.to_read.notify_all();
    return resume;
}

void append(std::vector<char>& text, const Slot& slot, std::size_t first, std::size_t last) {
    text.insert(text.end(), slot.text.begin() + static_cast<std::ptrdiff_t>(first),
                slot.text.begin() + static_cast<std::ptrdiff_t>(last));
}

// Everything read ahead of a pipe from the first block not kept on, for
// the reader: the blocks' words and what followed the last of them. The
// values go first, so that the copy stays within the blocks' memory.
std::vector<char> text_not_kept(Blocks& blocks) {
    for (std::size_t k = 0; k < blocks.slot_count; ++k) {
        blocks.slots[k].values = {};
    }
    std::vector<char> text;
    for (std::uint64_t index = blocks.kept; index < blocks.count; ++index) {
        append(text, blocks.slot(index), 0, blocks.slot(index).last);
    }
    if (blocks.slot(blocks.count).state == SlotState::Filling) {
        append(text, blocks.slot(blocks.count), 0, blocks.filled);
    } else if (blocks.count > 0) {
        const Slot& before = blocks.slot(blocks.count - 1);
        append(text, before, before.last, before.size);
    }
    return text;
}

// How many threads convert blocks: as many as the process may use and the
// memory that the `held` bytes of the values leave holds; 0 for fewer than
// two.
std::size_t block_threads(std::uint64_t held) {
    // Values reserved and not yet touched: a group's room or the physical
    // memory still counts what they will take.
    const std::uint64_t available = memory_available(memory_figures(), held);
    const std::size_t threads = threads_with_room(usable_processors(), block_memory(1),
                                                  available - std::min(available, held));
    return threads < 2 ? 0 : threads;
}

}  // namespace

std::uint64_t block_memory(std::size_t threads, const BlockLayout& layout) {
    const std::uint64_t slot = text_room(layout) + value_room(layout) * sizeof(double);
    return threads * (2 * slot + THREAD_MEMORY);
}

std::uint64_t read_blocks(int descriptor, std::uint64_t start, std::size_t room,
                          std::size_t threads, const BlockValues& keep, const BlockLayout& layout) {
    const std::optional<std::uint64_t> size = regular_file_size(descriptor);
    if (!size || *size < start + layout.block + layout.overlap || threads < 1 || room == 0) {
        return start;
    }
    Blocks blocks(layout, threads);
    blocks.descriptor = descriptor;
    blocks.start = start;
    blocks.count = (*size - start - layout.overlap) / layout.block;
    blocks.ended = true;
    std::uint64_t resume = start;
    run_with_workers(
        threads, [&] { work_on_blocks(blocks); },
        [&](std::size_t started) {
            if (started > 0) {
                resume = keep_blocks(blocks, room, keep);
            }
        });
    return resume;
}

void read_pipe_blocks(InputBuffer& input, std::size_t room, std::size_t threads,
                      const BlockValues& keep, const BlockLayout& layout) {
    if (threads < 1 || room == 0) {
        return;
    }
    Blocks blocks(layout, threads);
    blocks.input = &input;
    bool read = false;
    run_with_workers(
        threads, [&] { work_on_blocks(blocks); },
        [&](std::size_t started) {
            if (started > 0) {
                keep_blocks(blocks, room, keep);
                read = true;
            }
        });
    // Once the workers are gone: they may have been converting blocks after
    // the first one not kept.
    if (read) {
        input.hand_back(text_not_kept(blocks));
    }
}

std::size_t file_threads(std::istream& in, std::uint64_t held) {
    InputBuffer* const buffer = input_buffer_of(in);
    if (buffer == nullptr || !buffer->file_position()) {
        return 0;
    }
    return block_threads(held);
}

std::size_t pipe_threads(std::istream& in, std::uint64_t held) {
    InputBuffer* const buffer = input_buffer_of(in);
    if (buffer == nullptr || !is_pipe(buffer->descriptor())) {
        return 0;
    }
    return block_threads(held);
}

std::uint64_t read_file_blocks(std::istream& in, std::size_t room, std::size_t threads,
                               const BlockValues& keep) {
    InputBuffer* const buffer = input_buffer_of(in);
    const std::optional<std::uint64_t> position = buffer->file_position();
    const std::uint64_t resume = read_blocks(buffer->descriptor(), *position, room, threads, keep);
    if (resume != *position) {
        buffer->continue_at(resume);
    }
    return resume;
}

void read_values_in_parallel(std::istream& in, std::size_t count, std::vector<double>& values,
                             std::uint64_t held) {
    if (count - values.size() < FEWEST_VALUES || !in.good()) {
        return;
    }
    const std::size_t room = count - values.size();
    const BlockValues append = [&](const std::vector<double>& block) {
        prepare_for_writing(values.data() + values.size(), block.size() * sizeof(double));
        values.insert(values.end(), block.begin(), block.end());
    };
    if (const std::size_t threads = file_threads(in, held); threads > 0) {
        read_file_blocks(in, room, threads, append);
        return;
    }
    if (const std::size_t threads = pipe_threads(in, held); threads > 0) {
        read_pipe_blocks(*input_buffer_of(in), room, threads, append);
    }
}
