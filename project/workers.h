#pragma once

#include <cstddef>
#include <functional>

// Threads, where the build has them (CMakeLists.txt decides: not in the
// WebAssembly build, nor on Windows, whose standard input the program does
// not read through a descriptor). Starts up to `count` threads that each run
// `work`, as many as the system lets it make, then runs `lead` on the
// calling thread with the number started (0 where none could be: the caller
// then does the work alone) and waits for every thread to end. A thread
// that cannot be made is no failure.
void run_with_workers(std::size_t count, const std::function<void()>& work,
                      const std::function<void(std::size_t)>& lead);

// Runs `part(0)` to `part(parts - 1)`, each once, on the calling thread and
// up to parts - 1 threads of its own, and returns when all have run.
void run_parts(std::size_t parts, const std::function<void(std::size_t)>& part);
