#include "block_reader.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <streambuf>

#include "input_buffer.h"
#include "memory_limit.h"
#include "processors.h"
#include "reader.h"
#include "system.h"
#include "workers.h"

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A block's text as a stream buffer, for the reader.
struct TextBuffer : std::streambuf {
    void show(char* first, char* last) { setg(first, first, last); }
};

// Below this many values a count is read faster than threads start.
constexpr std::size_t FEWEST_VALUES = std::size_t{1} << 16;

enum class SlotState { Free, Busy, Ready };

// One block's room: its text, its values and what was found.
struct Slot {
    std::vector<char> text;
    std::vector<double> values;
    TextBuffer buffer;
    std::istream stream{&buffer};
    SlotState state = SlotState::Free;
    std::uint64_t index = 0;
    std::uint64_t end = 0;  // where the block's words end
    bool whole = false;     // read to its end without a failure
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

// Reads and converts block `index` of the file from `start` into `slot`.
void convert_block(int descriptor, std::uint64_t start, const BlockLayout& layout, Slot& slot) {
    slot.whole = false;
    slot.values.clear();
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
    slot.buffer.show(text + first, text + last);
    slot.stream.clear();
    Answer answer;
    read_doubles(slot.stream, slot.values, std::numeric_limits<std::size_t>::max(), answer);
    slot.whole = answer.failure == ReadFailure::InputEnded;
}

// What the threads share: the slots and which block comes next.
struct Blocks {
    int descriptor = 0;
    std::uint64_t start = 0;
    std::uint64_t count = 0;  // of whole blocks
    BlockLayout layout;
    std::size_t slot_count = 0;
    std::unique_ptr<Slot[]> slots;
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t next = 0;
    bool stop = false;
};

void convert_blocks(Blocks& blocks) {
    std::unique_lock<std::mutex> lock(blocks.mutex);
    for (;;) {
        blocks.changed.wait(lock, [&] {
            return blocks.stop || blocks.next >= blocks.count ||
                   blocks.slots[blocks.next % blocks.slot_count].state == SlotState::Free;
        });
        if (blocks.stop || blocks.next >= blocks.count) {
            return;
        }
        Slot& slot = blocks.slots[blocks.next % blocks.slot_count];
        slot.index = blocks.next++;
        slot.state = SlotState::Busy;
        lock.unlock();
        convert_block(blocks.descriptor, blocks.start, blocks.layout, slot);
        lock.lock();
        slot.state = SlotState::Ready;
        blocks.changed.notify_all();
    }
}

// Hands the blocks' values to `keep` in the file's order, fewer than `room`
// in all; returns where the reader goes on.
std::uint64_t keep_blocks(Blocks& blocks, std::size_t room, const BlockValues& keep) {
    std::uint64_t resume = blocks.start;
    std::size_t kept = 0;
    for (std::uint64_t index = 0; index < blocks.count; ++index) {
        Slot& slot = blocks.slots[index % blocks.slot_count];
        std::unique_lock<std::mutex> lock(blocks.mutex);
        blocks.changed.wait(lock, [&] { return slot.state == SlotState::Ready; });
        lock.unlock();
        if (!slot.whole || slot.values.size() >= room - kept) {
            break;
        }
        keep(slot.values);
        kept += slot.values.size();
        resume = slot.end;
        lock.lock();
        slot.state = SlotState::Free;
        blocks.changed.notify_all();
    }
    return resume;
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
    Blocks blocks;
    blocks.descriptor = descriptor;
    blocks.start = start;
    blocks.count = (*size - start - layout.overlap) / layout.block;
    blocks.layout = layout;
    blocks.slot_count = 2 * threads;
    blocks.slots = std::make_unique<Slot[]>(blocks.slot_count);
    for (std::size_t k = 0; k < blocks.slot_count; ++k) {
        blocks.slots[k].text.resize(text_room(layout));
        blocks.slots[k].values.reserve(value_room(layout));
    }
    std::uint64_t resume = start;
    run_with_workers(
        threads, [&] { convert_blocks(blocks); },
        [&](std::size_t started) {
            if (started > 0) {
                resume = keep_blocks(blocks, room, keep);
            }
            const std::lock_guard<std::mutex> lock(blocks.mutex);
            blocks.stop = true;
            blocks.changed.notify_all();
        });
    return resume;
}

std::size_t file_threads(std::istream& in, std::uint64_t held) {
    InputBuffer* const buffer = input_buffer_of(in);
    if (buffer == nullptr || !buffer->file_position()) {
        return 0;
    }
    // Values reserved and not yet touched: a group's room or the physical
    // memory still counts what they will take.
    const std::uint64_t available = memory_available(memory_figures(), held);
    const std::size_t threads = threads_with_room(usable_processors(), block_memory(1),
                                                  available - std::min(available, held));
    return threads < 2 ? 0 : threads;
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
    if (const std::size_t threads = file_threads(in, held); threads > 0) {
        read_file_blocks(in, count - values.size(), threads, [&](const std::vector<double>& block) {
            prepare_for_writing(values.data() + values.size(), block.size() * sizeof(double));
            values.insert(values.end(), block.begin(), block.end());
        });
    }
}
