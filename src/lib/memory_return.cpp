#include "lib/memory_return.hpp"

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "state/app_state.hpp"
#include "util/parallel.hpp"

namespace dornavelt {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kQuiet = std::chrono::seconds(1);
constexpr size_t kLargeAnswerBytes = size_t{1} << 20;
// glibc's own starting values. Left to itself, glibc raises both once a large block is freed (the trim threshold to
// twice the largest block) and keeps that much free at the top of every arena; malloc_trim gives back the top of
// the main arena only, so the arenas of the threads that built a large answer kept tens of megabytes.
constexpr int kMmapThresholdBytes = 128 * 1024;
constexpr int kTrimThresholdBytes = 128 * 1024;
// While large answers follow each other, what one frees is kept for the next, which would otherwise fault every page
// of its blocks in again.
constexpr int kBusyMmapThresholdBytes = 32 * 1024 * 1024;
constexpr int kBusyTrimThresholdBytes = 256 * 1024 * 1024;

void set_thresholds(int mmap_bytes, int trim_bytes) {
    mallopt(M_MMAP_THRESHOLD, mmap_bytes);
    mallopt(M_TRIM_THRESHOLD, trim_bytes);
}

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

// malloc_trim gives back the top of the main arena only; the arena of another thread gives back its top when a
// block of 64 KiB or more in it is freed. The workers of the calls before have ended, so their arenas are free, and
// threads that hold a block at the same time take one each.
void give_back_thread_arenas() {
    std::latch all_hold(kMaxThreads);
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < kMaxThreads; ++i) {
        threads.emplace_back([&all_hold] {
            void* volatile block = std::malloc(kTrimThresholdBytes / 2);
            all_hold.arrive_and_wait();
            std::free(block);
        });
    }
}

void trim_when_quiet(framework::AppHandle& app) {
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
    set_thresholds(kMmapThresholdBytes, kTrimThresholdBytes);
    lock.unlock();
    give_back_thread_arenas();
    if (AppState* state = app.try_state<AppState>()) {
        if (auto connection = state->db.lock()) (*connection)->release_memory();
    }
    malloc_trim(0);
}

}  // namespace

void return_freed_memory() { set_thresholds(kMmapThresholdBytes, kTrimThresholdBytes); }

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
    set_thresholds(kBusyMmapThresholdBytes, kBusyTrimThresholdBytes);
    app.spawn_thread([&app] { trim_when_quiet(app); });
}

}  // namespace dornavelt
