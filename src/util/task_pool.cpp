#include "util/task_pool.hpp"

namespace dornavelt {

TaskPool::TaskPool(std::size_t max_workers) : max_workers_(max_workers) { workers_.reserve(max_workers); }

void TaskPool::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
    }
    ready_.notify_all();
    // No worker starts once stopping is set, so the list no longer changes.
    for (auto& worker : workers_) worker.join();
}

void TaskPool::spawn(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        tasks_.push_back(std::move(task));
        // Each idle worker takes one queued task; only tasks beyond them need a new worker.
        if (tasks_.size() > idle_ && workers_.size() < max_workers_) workers_.emplace_back([this] { work(); });
    }
    ready_.notify_one();
}

void TaskPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            ++idle_;
            ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            --idle_;
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

}  // namespace dornavelt
