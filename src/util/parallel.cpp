#include "util/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace dornavelt {
namespace {

// Threads that share the calls with the calling thread, which is one of at most one per core.
std::size_t helper_threads(std::size_t count) {
    const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    return std::min({cores, kMaxThreads, count}) - (count > 0 ? 1 : 0);
}

}  // namespace

void run_in_parallel(std::size_t count, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    const auto drain = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
    };
    const std::size_t helpers = helper_threads(count);
    std::vector<std::jthread> threads;
    threads.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(drain);
    drain();
}

void run_alongside(std::size_t count, const std::function<void(std::size_t)>& work,
                   const std::function<void(const WaitForWork&)>& use) {
    // One call gains nothing from a thread, and starting one costs about as much as a small import.
    if (count <= 1) {
        if (count == 1) work(0);
        use([](std::size_t) {});
        return;
    }
    std::atomic<std::size_t> next{0};
    const auto done = std::make_unique<std::atomic<bool>[]>(count);
    const auto drain = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            work(i);
            done[i].store(true, std::memory_order_release);
            done[i].notify_all();
        }
    };
    // At least one helper, or nothing would be done while `use` waits.
    const std::size_t helpers = std::max<std::size_t>(1, helper_threads(count));
    std::vector<std::jthread> threads;
    threads.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(drain);
    use([&](std::size_t i) { done[i].wait(false, std::memory_order_acquire); });
}

}  // namespace dornavelt
