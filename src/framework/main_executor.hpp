#pragma once

#include <deque>
#include <functional>
#include <mutex>

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

namespace dornavelt::framework {

// The main thread's executor: a GLib main loop that runs posted jobs one at a time, in the order they were posted.
class MainExecutor {
public:
    // Runs on GLib's default context (where a GTK window lives) or, for a headless run, on a context of its own.
    enum class Context { Default, Own };

    explicit MainExecutor(Context context = Context::Own);
    MainExecutor(const MainExecutor&) = delete;
    MainExecutor& operator=(const MainExecutor&) = delete;
    ~MainExecutor();

    // From any thread; returns at once. Jobs posted after quit() never run.
    void post(std::function<void()> job);

    // Runs the loop on the calling thread until quit(); returns the exit status given to quit().
    int run();
    // From any thread.
    void quit(int exit_status);
    // True on the thread that runs the loop, while it runs.
    bool on_main_thread() const;

    GMainContext* context() const { return context_; }

private:
    static int drain(void* self);

    GMainContext* context_;
    bool stopped() const;

    mutable std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
    GSource* drain_source_ = nullptr;  // the idle source that will drain jobs_, while one is attached
    bool stopped_ = false;
    int exit_status_ = 0;
};

}  // namespace dornavelt::framework
