#include "util/executor.hpp"

#include <utility>

namespace dornavelt {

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
    helpers_.stop();
}

}  // namespace dornavelt
