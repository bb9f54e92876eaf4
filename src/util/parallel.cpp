#include "util/parallel.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace dornavelt {
namespace {

// The cores this process may run on (a machine's share of them when it is pinned), at least one.
std::size_t usable_cores() {
    cpu_set_t cores;
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0) return std::max(1, CPU_COUNT(&cores));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

struct ParallelHelpers::Threads {
    explicit Threads(std::size_t helpers) : count(helpers) {}

    // The threads start with the first run, so a program that makes none holds none.
    void post(std::function<void()> task) {
        std::call_once(started, [this] {
            for (std::size_t i = 0; i < count; ++i) threads.emplace_back([this] { serve(); });
        });
        {
            std::lock_guard lock(mutex);
            tasks.push_back(std::move(task));
        }
        ready.notify_one();
    }

    // Lets the helpers take what is queued, then joins them.
    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        ready.notify_all();
        for (auto& thread : threads) thread.join();
    }

    void serve() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex);
                ready.wait(lock, [this] { return stopping || !tasks.empty(); });
                if (tasks.empty()) return;
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            task();
        }
    }

    const std::size_t count;
    std::once_flag started;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
    std::vector<std::thread> threads;
};

namespace {

// The helpers that serve the runs: the latest made, while they exist.
std::atomic<ParallelHelpers::Threads*> serving{nullptr};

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

std::shared_ptr<Run> start_run(std::size_t count, const std::function<void(std::size_t)>& work) {
    auto run = std::make_shared<Run>(count, work);
    ParallelHelpers::Threads* helpers = serving.load();
    if (!helpers) return run;
    for (std::size_t i = 0, used = std::min(helpers->count, count); i < used; ++i) {
        helpers->post([run] {
            while (run->take_one()) {
            }
        });
    }
    return run;
}

}  // namespace

ParallelHelpers::ParallelHelpers()
    : threads_(std::make_unique<Threads>(std::clamp<std::size_t>(usable_cores(), 3, kMaxThreads) - 1)),
      before_(serving.exchange(threads_.get())) {}

ParallelHelpers::~ParallelHelpers() {
    serving.store(before_);
    threads_->stop();
}

void run_in_parallel(std::size_t count, const std::function<void(std::size_t)>& work) {
    if (count == 0) return;
    start_run(count, work)->finish();
}

void run_alongside(std::size_t count, const std::function<void(std::size_t)>& work,
                   const std::function<void(const WaitForWork&)>& use) {
    const auto run = start_run(count, work);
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
