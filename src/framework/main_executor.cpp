#include "framework/main_executor.hpp"

#include <glib.h>

namespace dornavelt::framework {

MainExecutor::MainExecutor(Context context)
    : context_(context == Context::Default ? g_main_context_ref(g_main_context_default()) : g_main_context_new()) {}

MainExecutor::~MainExecutor() {
    quit(0);
    {
        std::lock_guard lock(mutex_);
        if (drain_source_) g_source_destroy(drain_source_);
        drain_source_ = nullptr;
    }
    g_main_context_unref(context_);
}

void MainExecutor::post(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    if (stopped_) {
        lock.unlock();
        return;  // the job is destroyed outside the lock: its destructor may post again
    }
    jobs_.push_back(std::move(job));
    if (drain_source_) return;
    // One idle source drains the whole queue; our own deque keeps the order across threads.
    drain_source_ = g_idle_source_new();
    g_source_set_priority(drain_source_, G_PRIORITY_DEFAULT);
    g_source_set_callback(drain_source_, &MainExecutor::drain, this, nullptr);
    g_source_attach(drain_source_, context_);
    g_source_unref(drain_source_);
}

int MainExecutor::drain(void* self_ptr) {
    auto* self = static_cast<MainExecutor*>(self_ptr);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(self->mutex_);
        batch.swap(self->jobs_);
        self->drain_source_ = nullptr;
    }
    for (auto& job : batch) {
        {
            std::lock_guard lock(self->mutex_);
            if (self->stopped_) break;
        }
        job();
    }
    return G_SOURCE_REMOVE;
}

bool MainExecutor::stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

int MainExecutor::run() {
    g_main_context_acquire(context_);  // owned for the whole run, so on_main_thread holds between iterations too
    g_main_context_push_thread_default(context_);
    // Not g_main_loop_run: a quit that lands between a check and the start of such a loop would be lost, while a
    // context wake-up before the next iteration still makes that iteration return.
    while (!stopped()) g_main_context_iteration(context_, TRUE);
    g_main_context_pop_thread_default(context_);
    g_main_context_release(context_);
    std::lock_guard lock(mutex_);
    return exit_status_;
}

bool MainExecutor::on_main_thread() const { return g_main_context_is_owner(context_); }

void MainExecutor::quit(int exit_status) {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
        exit_status_ = exit_status;
        dropped.swap(jobs_);
    }
    g_main_context_wakeup(context_);
}

}  // namespace dornavelt::framework
