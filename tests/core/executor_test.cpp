#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <iterator>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "util/executor.hpp"

namespace dornavelt {
namespace {

// The threads of this process, as the kernel lists them.
std::size_t threads_now() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                  std::filesystem::directory_iterator()));
}

void wait_for_stop(std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait(lock, stop, [] { return false; });
}

TEST(Executor, StopRunsTheQueuedWorkStopsTheRunningWorkAndJoinsEveryThread) {
    const std::size_t before = threads_now();
    std::atomic<int> ran{0};
    std::atomic<int> told_to_stop{0};
    {
        Executor executor;
        std::promise<void> serial_started;
        // Holds the serial lane until the stop, so what is queued behind it is still queued when the stop begins.
        executor.run_serial([&] {
            serial_started.set_value();
            wait_for_stop(executor.stop_token());
            ++told_to_stop;
        });
        serial_started.get_future().wait();
        for (int i = 0; i < 5; ++i) executor.run_serial([&] { ++ran; });
        // Work that queues more on the other lane, which then runs while the lanes wind down.
        executor.spawn([&] {
            executor.run_serial([&] {
                executor.spawn([&] { ++ran; });
                ++ran;
            });
            ++ran;
        });
        // Reads shared out to the executor's helpers, which start with it.
        executor.spawn([&] {
            std::atomic<int> calls{0};
            executor.parallel_helpers().run_in_parallel(64, [&](std::size_t) { ++calls; });
            if (calls == 64) ++ran;
        });
        std::promise<void> task_started;
        executor.spawn([&] {
            task_started.set_value();
            wait_for_stop(executor.stop_token());
            ++told_to_stop;
        });
        task_started.get_future().wait();
        EXPECT_GT(threads_now(), before);

        executor.stop();
        EXPECT_EQ(told_to_stop, 2);
        EXPECT_EQ(ran, 9);
        EXPECT_EQ(threads_now(), before);
        executor.spawn([&] { ++ran; });
        executor.run_serial([&] { ++ran; });
    }
    EXPECT_EQ(ran, 9);
}

// The threads that made the calls of one run. With `wait_for_a_second`, the first call holds until a second thread
// has made one (for a bounded time), so a run the helpers share shows two threads at least, whoever comes first.
std::set<std::thread::id> threads_of_a_run(ParallelHelpers& helpers, bool wait_for_a_second) {
    std::mutex mutex;
    std::condition_variable joined;
    std::set<std::thread::id> seen;
    helpers.run_in_parallel(16, [&](std::size_t) {
        std::unique_lock lock(mutex);
        seen.insert(std::this_thread::get_id());
        if (seen.size() >= 2) {
            joined.notify_all();
        } else if (std::exchange(wait_for_a_second, false)) {
            joined.wait_for(lock, std::chrono::seconds(60), [&] { return seen.size() >= 2; });
        }
    });
    return seen;
}

// The helpers start with the first run, still serve the lanes' jobs while the stop lets them end, and are joined
// last; a run made after the stop is the caller's alone.
TEST(Executor, ParallelHelpersServeUntilTheLanesHaveEndedThenTheCallerAlone) {
    const std::size_t before = threads_now();
    Executor executor;
    ParallelHelpers& helpers = executor.parallel_helpers();
    EXPECT_EQ(threads_now(), before);
    EXPECT_GE(threads_of_a_run(helpers, true).size(), 2u);
    EXPECT_GT(threads_now(), before);

    std::set<std::thread::id> while_stopping;
    std::promise<void> started;
    executor.spawn([&] {
        started.set_value();
        wait_for_stop(executor.stop_token());
        while_stopping = threads_of_a_run(helpers, true);
    });
    started.get_future().wait();
    executor.stop();
    EXPECT_GE(while_stopping.size(), 2u);
    EXPECT_EQ(threads_now(), before);

    EXPECT_EQ(threads_of_a_run(helpers, false), std::set{std::this_thread::get_id()});
    EXPECT_EQ(threads_now(), before);
}

TEST(Executor, SerialWorkQueuedFromTheSerialLaneRunsAtOnce) {
    Executor executor;
    std::promise<std::vector<int>> order;
    executor.run_serial([&] {
        std::vector<int> seen;
        executor.run_serial([&] { seen.push_back(1); });
        seen.push_back(2);
        order.set_value(seen);
    });
    EXPECT_EQ(order.get_future().get(), (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace dornavelt
