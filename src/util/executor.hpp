#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <stop_token>

#include "util/parallel.hpp"
#include "util/task_pool.hpp"

namespace dornavelt {

// The program's threads, in three lanes: a serial lane that runs jobs one at a time in the order they arrive, a task
// lane of several workers (most tasks wait on the network, and one job runs long), and the parallel helpers of reads
// and copies, which the services that share out their calls are handed. Made once; stop() ends them in order.
class Executor {
public:
    static constexpr std::size_t kTaskWorkers = 8;

    Executor() = default;
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;
    ~Executor() { stop(); }

    // From any thread; returns at once. On the serial lane itself the job runs at once, else after what was queued
    // there before it.
    void run_serial(std::function<void()> job);
    // From any thread; returns at once.
    void spawn(std::function<void()> task);
    // The lane of reads and copies, for as long as the executor exists.
    ParallelHelpers& parallel_helpers() { return helpers_; }

    // Told to stop once stop() begins; long work checks it between its steps.
    std::stop_token stop_token() const { return stop_.get_token(); }

    // Tells the work to stop (stop_token), at once; stop() then waits for it. From any thread.
    void request_stop() { stop_.request_stop(); }

    // Tells the work to stop, lets every queued and running job of both lanes end (a job may still queue more on
    // either lane meanwhile), then joins the lanes and the helpers. Jobs queued after that are dropped, and a run of
    // parallel calls made after it is the caller's alone. From a thread outside the lanes; a second call does nothing.
    void stop();

private:
    void queue(TaskPool& lane, std::function<void()> job);
    void finished();

    std::stop_source stop_;
    bool stopped_ = false;  // stop() has run
    std::mutex mutex_;
    std::condition_variable quiet_;
    std::size_t unfinished_ = 0;  // jobs queued or running on either lane
    ParallelHelpers helpers_;  // outlives the lanes, whose jobs use it
    TaskPool serial_{1};
    TaskPool tasks_{kTaskWorkers};
};

}  // namespace dornavelt
