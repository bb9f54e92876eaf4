#pragma once

#include <cstddef>
#include <functional>

namespace dornavelt {

class Executor;
class TaskPool;

// Waits until work(i) has returned.
using WaitForWork = std::function<void(std::size_t)>;

// The executor's lane of reads and copies (Executor::parallel_helpers), handed to the services that share their
// calls out: helper threads, one per core besides the caller and two to seven (file work waits in the kernel, and on
// two cores a lone helper would leave one idle whenever it waits), started with the first run and stopped with the
// executor. The caller takes a run's calls too, so a run never waits for a free helper, and once the lane has
// stopped the caller makes them all.
class ParallelHelpers {
public:
    ParallelHelpers(const ParallelHelpers&) = delete;
    ParallelHelpers& operator=(const ParallelHelpers&) = delete;

    // Calls work(0) ... work(count - 1) on the calling thread and the helpers, and returns when every call has. A call
    // may make a run of its own. The first exception a call throws stops the calls not yet begun and is thrown here
    // once the begun ones have returned.
    void run_in_parallel(std::size_t count, const std::function<void(std::size_t)>& work);

    // The same calls, taken in index order, while `use` runs on the calling thread and may wait for any of them: work
    // that must be used in order starts on the first results, not after the last. While it waits, the calling thread
    // makes the next calls not yet begun, so it is idle only once none is left. Returns when `use` and every call
    // have.
    void run_alongside(std::size_t count, const std::function<void(std::size_t)>& work,
                       const std::function<void(const WaitForWork&)>& use);

private:
    friend class Executor;

    // How many helpers the executor's pool of them holds.
    static std::size_t helper_count();
    explicit ParallelHelpers(TaskPool& threads);

    const std::size_t count_;
    TaskPool& threads_;
};

}  // namespace dornavelt
