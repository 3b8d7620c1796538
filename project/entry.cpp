#include <cstddef>
#include <iostream>

#include "allocation.h"
#include "dialogue.h"
#include "input_buffer.h"
#include "output_buffer.h"
#include "stream_swap.h"
#include "system.h"

namespace {

// Where memory is so short that the C++ runtime could not even report that
// it ran out (an exception takes memory too, and the runtime's reserve for
// it could not be had either), the program stops before it starts.
// What is taken here and given back is there for the input buffer's least.
constexpr std::size_t START_MEMORY = std::size_t{32} << 10;
static_assert(START_MEMORY >= InputBuffer::MIN_SIZE);

}  // namespace

int main() {
    bind_library_calls();
    std::size_t size = 0;
    // Standard error writes each prompt and refusal as it comes, waiting on
    // a non-blocking descriptor as standard output does: std::cerr's own
    // buffer goes bad at the first write that would block, and stays bad.
    // Where its reader has gone the dialogue goes on as when it is closed.
    OutputBuffer error_output(2, 0, true);
    const StreamSwap standard_error(std::cerr, standard_output_buffer(std::cerr, error_output));
    if (!take_memory(START_MEMORY, START_MEMORY, size)) {
        std::cerr << "histogram: not enough memory to start\n";
        return 1;
    }
    // Standard input and output go through buffers of their own, not
    // character by character through C stdio.
    InputBuffer input;
    OutputBuffer output;
    const StreamSwap standard_input(std::cin, standard_input_buffer(std::cin, input));
    const StreamSwap standard_output(std::cout, standard_output_buffer(std::cout, output));
    return run_histogram();
}
