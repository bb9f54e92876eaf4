#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dornavelt::framework {

// A fixed set of worker threads for the task commands and the background jobs. Most tasks wait on the network and
// one job runs long, so there are several workers whatever the number of cores.
class TaskPool {
public:
    static constexpr std::size_t kDefaultWorkers = 8;

    explicit TaskPool(std::size_t workers = kDefaultWorkers);
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;
    // Runs what is queued to the end, then joins the workers.
    ~TaskPool();

    // From any thread; returns at once.
    void spawn(std::function<void()> task);

    std::size_t size() const { return workers_.size(); }

private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace dornavelt::framework
