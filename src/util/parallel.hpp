#pragma once

#include <cstddef>
#include <functional>

namespace dornavelt {

// Calls work(0) ... work(count - 1), spread over up to one thread per core (at most kMaxThreads, the calling thread
// among them), and returns when every call has. Threads of its own, not the task pool's: a task that waited there for
// tasks queued behind it could wait for ever.
inline constexpr std::size_t kMaxThreads = 8;
void run_in_parallel(std::size_t count, const std::function<void(std::size_t)>& work);

// Waits until work(i) has returned.
using WaitForWork = std::function<void(std::size_t)>;

// The same calls on threads of its own (one fewer), taken in index order, while `use` runs on the calling thread and
// may wait for any of them: work that must be used in order starts on the first results, not after the last. Returns
// when `use` and every call have.
void run_alongside(std::size_t count, const std::function<void(std::size_t)>& work,
                   const std::function<void(const WaitForWork&)>& use);

}  // namespace dornavelt
