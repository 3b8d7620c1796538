#include <cstddef>
#include <iostream>

#include "descriptor_io.h"
#include "input_buffer.h"
#include "main.h"
#include "memory_limit.h"
#include "output_buffer.h"

#if defined(HISTOGRAM_POSIX_DESCRIPTORS)
#include <pthread.h>
#include <sys/resource.h>
#endif
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace {

constexpr std::size_t START_MEMORY = std::size_t{32} << 10;

// The stack the dialogue and the chart run on. The process's own stack is
// whatever its limit leaves after the loader, the environment and a random
// offset of up to 8 KiB; under a limit of 16 KiB the C library's locale
// switch alone can run out of it.
constexpr std::size_t RUN_STACK = std::size_t{256} << 10;

int run_buffered();

// Runs the program on a stack of RUN_STACK bytes when the process's own is
// limited to less, where threads can be given one; else (or when the system
// cannot spare it) on the process's own.
int run_on_own_stack() {
#if defined(HISTOGRAM_POSIX_DESCRIPTORS)
    rlimit stack{};
    if (getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY ||
        stack.rlim_cur >= RUN_STACK) {
        return run_buffered();
    }
#if defined(M_ARENA_MAX)
    // The run's memory comes from where it would on the process's own
    // stack: no arena of the thread's own, which reserves 64 MiB of address
    // space that a memory limit may not have.
    mallopt(M_ARENA_MAX, 1);
#endif
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
        int status = 1;
        pthread_t thread{};
        const bool started = pthread_attr_setstacksize(&attributes, RUN_STACK) == 0 &&
                             pthread_create(
                                 &thread, &attributes,
                                 [](void* result) -> void* {
                                     *static_cast<int*>(result) = run_buffered();
                                     return nullptr;
                                 },
                                 &status) == 0;
        pthread_attr_destroy(&attributes);
        if (started) {
            pthread_join(thread, nullptr);
            return status;
        }
    }
#endif
    return run_buffered();
}

int run_buffered() {
    // Where memory is so short that the C++ runtime could not even report
    // that it ran out (an exception takes memory too, and the runtime's
    // reserve for it could not be had either), the program stops before it
    // starts.
    std::size_t size = 0;
    if (!take_memory(START_MEMORY, START_MEMORY, size)) {
        std::cerr << "histogram: not enough memory to start\n";
        return 1;
    }
    // Standard input and output go through buffers of their own, not
    // character by character through C stdio.
    InputBuffer input;
    OutputBuffer output;
    std::streambuf* const standard_input = buffer_standard_input(std::cin, input);
    std::streambuf* const standard_output = buffer_standard_output(std::cout, output);
    const int status = run_histogram();
    restore_standard_output(std::cout, standard_output);
    restore_standard_input(std::cin, standard_input);
    return status;
}

}  // namespace

int main() { return run_on_own_stack(); }
