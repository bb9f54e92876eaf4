#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "util/parallel.hpp"

namespace dornavelt {

// Worker threads, started as work arrives and kept until stop(): an idle program holds none. With one worker the
// pool is a serial queue: its tasks run one at a time, in the order they came. Each lane of the executor below is one
// of these, and nothing else in the program makes a thread but the bridge server's own I/O loop.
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
    TaskPool helper_threads_{ParallelHelpers::helper_count()};
    ParallelHelpers helpers_{helper_threads_};  // outlives the lanes, whose jobs use it
    TaskPool serial_{1};
    TaskPool tasks_{kTaskWorkers};
};

}  // namespace dornavelt
