#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dornavelt {

// Worker threads, started as work arrives and kept until stop(): an idle program holds none. With one worker the
// pool is a serial queue: its tasks run one at a time, in the order they came. The executor's lanes are made of these
// pools, and nothing else in the program makes a thread but the bridge server's own I/O loop.
class TaskPool {
public:
    explicit TaskPool(std::size_t max_workers);
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;
    ~TaskPool() { stop(); }

    // From any thread; returns at once. Starts a worker when none is free and there are fewer than the most. A task
    // spawned once stop() has begun is dropped.
    void spawn(std::function<void()> task);
    // Runs what is queued to the end, then joins the workers. Not from a worker.
    void stop();

private:
    void work();

    const std::size_t max_workers_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    std::size_t idle_ = 0;  // workers waiting for a task
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace dornavelt
