#include "lib/memory_return.hpp"

#include <malloc.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace dornavelt {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kQuiet = std::chrono::seconds(1);
constexpr size_t kLargeAnswerBytes = size_t{1} << 20;

struct Calls {
    std::mutex mutex;
    int running = 0;
    Clock::time_point last_end;
    bool trim_waiting = false;  // a thread waits for a quiet moment to give the memory back
};

Calls& calls() {
    static Calls state;
    return state;
}

void trim_when_quiet() {
    Calls& c = calls();
    std::unique_lock lock(c.mutex);
    for (;;) {
        const Clock::time_point due = c.last_end + kQuiet;
        if (c.running == 0 && Clock::now() >= due) break;
        lock.unlock();
        std::this_thread::sleep_until(c.running == 0 ? due : Clock::now() + kQuiet);
        lock.lock();
    }
    c.trim_waiting = false;
    lock.unlock();
    malloc_trim(0);
}

}  // namespace

void run_returning_memory(framework::AppHandle& app, const std::function<size_t()>& call) {
    Calls& c = calls();
    {
        std::lock_guard lock(c.mutex);
        ++c.running;
    }
    const size_t answer_bytes = call();
    std::lock_guard lock(c.mutex);
    --c.running;
    c.last_end = Clock::now();
    if (answer_bytes < kLargeAnswerBytes || c.trim_waiting) return;
    c.trim_waiting = true;
    app.spawn_thread(trim_when_quiet);
}

}  // namespace dornavelt
