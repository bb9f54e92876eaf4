#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace dornavelt {

// At most this many threads make one run's calls, the caller included.
inline constexpr std::size_t kMaxThreads = 8;

// The helper threads of run_in_parallel and run_alongside: one per core besides the caller, at most kMaxThreads - 1,
// and two at least (file work waits in the kernel, and on two cores a lone helper would leave one idle whenever it
// waits). Started with the first run, joined at destruction, which may come only once no run is under way. The latest
// helpers made serve every run of the process while they exist, then those made before them (lifetimes nest); without
// any, the calling thread makes every call.
class ParallelHelpers {
public:
    ParallelHelpers();
    ParallelHelpers(const ParallelHelpers&) = delete;
    ParallelHelpers& operator=(const ParallelHelpers&) = delete;
    ~ParallelHelpers();

    struct Threads;  // opaque: only the runs use it

private:
    std::unique_ptr<Threads> threads_;
    Threads* before_;  // the helpers that served until these were made
};

// Calls work(0) ... work(count - 1) on the calling thread and the helpers, and returns when every call has.
// The caller takes calls too, so a call made from inside another's work never waits for a free helper. The first
// exception a call throws stops the calls not yet begun and is thrown here once the begun ones have returned.
void run_in_parallel(std::size_t count, const std::function<void(std::size_t)>& work);

// Waits until work(i) has returned.
using WaitForWork = std::function<void(std::size_t)>;

// The same calls, taken in index order, while `use` runs on the calling thread and may wait for any of them: work
// that must be used in order starts on the first results, not after the last. While it waits, the calling thread
// makes the next calls not yet begun, so it is idle only once none is left. Returns when `use` and every call have.
void run_alongside(std::size_t count, const std::function<void(std::size_t)>& work,
                   const std::function<void(const WaitForWork&)>& use);

}  // namespace dornavelt
