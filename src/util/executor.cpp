#include "util/executor.hpp"

#include <utility>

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

namespace {
thread_local const Executor* serial_lane_of = nullptr;  // the executor whose serial job this thread is running
}  // namespace

void Executor::run_serial(std::function<void()> job) {
    if (serial_lane_of == this) return job();
    queue(serial_, [this, job = std::move(job)] {
        serial_lane_of = this;
        job();
        serial_lane_of = nullptr;
    });
}

void Executor::spawn(std::function<void()> task) { queue(tasks_, std::move(task)); }

void Executor::queue(TaskPool& lane, std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        ++unfinished_;
    }
    lane.spawn([this, job = std::move(job)]() mutable {
        job();
        job = nullptr;  // what it holds goes before the job counts as finished
        finished();
    });
}

void Executor::finished() {
    std::lock_guard lock(mutex_);
    if (--unfinished_ == 0) quiet_.notify_all();
}

void Executor::stop() {
    if (std::exchange(stopped_, true)) return;
    stop_.request_stop();
    {
        // A job queues its follow-ups before it counts as finished, so none is left once the count is zero.
        std::unique_lock lock(mutex_);
        quiet_.wait(lock, [this] { return unfinished_ == 0; });
    }
    serial_.stop();
    tasks_.stop();
    // The helpers finish what the lanes handed them; later runs are the caller's alone.
    helper_threads_.stop();
}

}  // namespace dornavelt
