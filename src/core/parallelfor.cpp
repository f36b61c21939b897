/*
 * Splits [0, count) into shares of `grain` items and hands them out through one atomic counter to
 * at most sixteen threads, the caller among them. Each thread takes the next share until the
 * counter passes count, and the call returns once the helpers are joined.
 */
#include "core/parallelfor.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace kav {

void parallelFor(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)> &body)
{
    grain = std::max<std::size_t>(1, grain);
    // Shares round up: count 10 with grain 4 gives 3 shares, the last of 2 items.
    const std::size_t shares = (count + grain - 1) / grain;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::min({shares, cores, std::size_t(16)});
    if (threads < 2) {
        if (count > 0)
            body(0, count);
        return;
    }
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (;;) {
            // The counter may run past count as threads finish; any begin at or past it ends that
            // thread.
            const std::size_t begin = next.fetch_add(grain);
            if (begin >= count)
                return;
            body(begin, std::min(count, begin + grain));
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (std::size_t i = 1; i < threads; ++i)
        helpers.emplace_back(work);
    work();
    for (std::thread &t : helpers)
        t.join();
}

} // namespace kav
