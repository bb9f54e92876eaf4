#include "util/parallel.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "util/executor.hpp"

namespace dornavelt {
namespace {

// The cores this process may run on (a machine's share of them when it is pinned), at least one.
std::size_t usable_cores() {
    cpu_set_t cores;
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0) return std::max(1, CPU_COUNT(&cores));
    return std::max(1u, std::thread::hardware_concurrency());
}

// At most this many threads make one run's calls, the caller included.
constexpr std::size_t kMaxThreads = 8;

// One run of calls, shared with the helpers: a helper that reaches it after every call was taken touches only this.
struct Run {
    Run(std::size_t count, const std::function<void(std::size_t)>& work)
        : count(count), work(&work), done(std::make_unique<std::atomic<bool>[]>(count)) {}

    // Takes the next call and makes it, unless a call before has failed; false once none is left.
    bool take_one() {
        const std::size_t i = next.fetch_add(1);
        if (i >= count) return false;
        if (!stopped.load()) {
            try {
                (*work)(i);
            } catch (...) {
                stop(std::current_exception());
            }
        }
        done[i].store(true, std::memory_order_release);
        done[i].notify_all();
        if (finished.fetch_add(1) + 1 == count) finished.notify_all();
        return true;
    }

    void stop(std::exception_ptr failure) {
        std::lock_guard lock(error_mutex);
        if (!error) error = std::move(failure);
        stopped.store(true);
    }

    void rethrow_failure() {
        std::lock_guard lock(error_mutex);
        if (error) std::rethrow_exception(error);
    }

    // Takes what is left, waits for the helpers' calls, then throws the first failure, if any.
    void finish() {
        while (take_one()) {
        }
        for (std::size_t seen; (seen = finished.load()) < count;) finished.wait(seen);
        rethrow_failure();
    }

    const std::size_t count;
    const std::function<void(std::size_t)>* work;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
    std::atomic<bool> stopped{false};
    const std::unique_ptr<std::atomic<bool>[]> done;
    std::mutex error_mutex;
    std::exception_ptr error;
};

// Hands the run to as many helpers as it has calls, up to all of them; a helper that finds every call taken is done.
std::shared_ptr<Run> start_run(TaskPool& helpers, std::size_t helper_count, std::size_t count,
                               const std::function<void(std::size_t)>& work) {
    auto run = std::make_shared<Run>(count, work);
    for (std::size_t i = 0, used = std::min(helper_count, count); i < used; ++i) {
        helpers.spawn([run] {
            while (run->take_one()) {
            }
        });
    }
    return run;
}

}  // namespace

std::size_t ParallelHelpers::helper_count() { return std::clamp<std::size_t>(usable_cores(), 3, kMaxThreads) - 1; }

ParallelHelpers::ParallelHelpers(TaskPool& threads) : count_(helper_count()), threads_(threads) {}

void ParallelHelpers::run_in_parallel(std::size_t count, const std::function<void(std::size_t)>& work) {
    if (count == 0) return;
    start_run(threads_, count_, count, work)->finish();
}

void ParallelHelpers::run_alongside(std::size_t count, const std::function<void(std::size_t)>& work,
                                    const std::function<void(const WaitForWork&)>& use) {
    const auto run = start_run(threads_, count_, count, work);
    try {
        use([&](std::size_t i) {
            while (!run->done[i].load(std::memory_order_acquire)) {
                if (!run->take_one()) run->done[i].wait(false, std::memory_order_acquire);
            }
            run->rethrow_failure();
        });
    } catch (...) {
        run->stop(std::current_exception());
    }
    run->finish();
}

}  // namespace dornavelt
