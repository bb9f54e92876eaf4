#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dornavelt::framework {

// Worker threads, started as work arrives and kept from then on: an idle program holds none. The task commands and
// the background jobs share several, whatever the number of cores, since most tasks wait on the network and one job
// runs long. With one worker the pool is a serial queue: its tasks run one at a time, in the order they came.
class TaskPool {
public:
    static constexpr std::size_t kDefaultWorkers = 8;

    explicit TaskPool(std::size_t max_workers = kDefaultWorkers);
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;
    // Runs what is queued to the end, then joins the workers.
    ~TaskPool();

    // From any thread; returns at once. Starts a worker when none is free and there are fewer than the most.
    void spawn(std::function<void()> task);
    // Returns once every task spawned so far, and those they spawned here, has run.
    void wait_until_idle();

private:
    void work();

    const std::size_t max_workers_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable idle_changed_;
    std::deque<std::function<void()>> tasks_;
    std::size_t idle_ = 0;  // workers waiting for a task
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace dornavelt::framework
