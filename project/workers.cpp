/*
 * Shares numbered parts among the calling thread and helper threads through one atomic counter, so
 * a part goes to whichever thread is free next.
 */
#include "workers.h"

#include <atomic>

#if defined(HISTOGRAM_HAVE_THREADS)
#include <new>
#include <system_error>
#include <thread>
#include <vector>
#endif

void run_with_workers(std::size_t count, const std::function<void()>& work,
                      const std::function<void(std::size_t)>& lead) {
#if defined(HISTOGRAM_HAVE_THREADS)
    std::vector<std::thread> threads;
    try {
        // If this fails, no thread exists yet and lead is told 0.
        threads.reserve(count);
        while (threads.size() < count) {
            threads.emplace_back(work);
        }
    } catch (const std::system_error&) {
        // Fewer threads than asked for (a process limit, no memory for a
        // stack): the ones made do the work.
    } catch (const std::bad_alloc&) {
    }
    lead(threads.size());
    for (std::thread& thread : threads) {
        thread.join();
    }
#else
    (void)count;
    (void)work;
    lead(0);
#endif
}

void run_parts(std::size_t parts, const std::function<void(std::size_t)>& part) {
    std::atomic<std::size_t> next{0};
    const auto take_parts = [&] {
        // Each thread stops at its first number past the end: 3 parts on three threads leave the
        // counter at 6.
        for (std::size_t k = next++; k < parts; k = next++) {
            part(k);
        }
    };
    // The check keeps 0 - 1 from wrapping to a huge thread count.
    run_with_workers(parts > 0 ? parts - 1 : 0, take_parts, [&](std::size_t) { take_parts(); });
}
