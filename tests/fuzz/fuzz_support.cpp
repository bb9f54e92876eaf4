/*
 * Ends a fuzz run in one of two ways: a broken property aborts, while a failed set-up step exits
 * with a status of its own. Set-up work goes through a retry loop that repeats a step for as long
 * as it reports an interruption. An environment variable can arm a timer that interrupts those
 * steps on purpose, which exercises the loop. File writing runs inside the same loop, so a step
 * has to be fit to run again from its start.
 */
#include "fuzz_support.hpp"

#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace dornavelt::fuzz {

// Views need not end in NUL, so their lengths are passed to the format.
void property_failed(std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "property failed: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(detail.size()), detail.data());
    std::abort();
}

namespace {

[[noreturn]] void set_up_failed(std::string_view what, std::string_view why) {
    std::fprintf(stderr, "the harness could not set up (not a finding): %.*s: %.*s\n", static_cast<int>(what.size()),
                 what.data(), static_cast<int>(why.size()), why.data());
    // Past libFuzzer's exit hook, which would keep the input as a crash.
    std::_Exit(kSetUpFailed);
}

// The signal a set-up step is interrupted with in the harness's test: handled, and without SA_RESTART, as libFuzzer
// installs its own timer's.
void interrupted(int) {}

// While it lives, signals this thread every `every_us` microseconds (none when 0).
class SignalTimer {
public:
    explicit SignalTimer(long every_us) {
        if (every_us <= 0) return;
        // Installed once per process and before any timer exists, since an unhandled real-time
        // signal would end the process.
        static const bool handled = [] {
            struct sigaction action {};
            action.sa_handler = interrupted;
            return ::sigaction(SIGRTMIN, &action, nullptr) == 0;
        }();
        struct sigevent event {};
        // Aimed at the calling thread, the one running the step; a signal sent to the process
        // could land in another thread.
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGRTMIN;
        event._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
        if (!handled || ::timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) set_up_failed("a timer", "not made");
        armed_ = true;
        // Split because tv_nsec must stay below one billion: 1,500,000 microseconds become 1 s and
        // 500,000,000 ns.
        const struct timespec every {every_us / 1'000'000, (every_us % 1'000'000) * 1000};
        const struct itimerspec spec {every, every};
        ::timer_settime(timer_, 0, &spec, nullptr);
    }
    ~SignalTimer() {
        if (armed_) ::timer_delete(timer_);
    }
    SignalTimer(const SignalTimer&) = delete;
    SignalTimer& operator=(const SignalTimer&) = delete;

private:
    timer_t timer_{};
    bool armed_ = false;
};

long set_up_signal_us() {
    // Read once, so later changes to the variable have no effect. Text that is no number gives 0,
    // which means no timer.
    static const long every = [] {
        const char* text = std::getenv("DORNAVELT_FUZZ_SET_UP_SIGNAL_US");
        return text == nullptr ? 0L : std::strtol(text, nullptr, 10);
    }();
    return every;
}

}  // namespace

void set_up(std::string_view what, const std::function<std::error_code()>& step) {
    // Lives across all the retries, so a repeated step can be interrupted again.
    const SignalTimer timer(set_up_signal_us());
    for (;;) {
        const std::error_code ec = step();
        if (!ec) return;
        if (ec != std::errc::interrupted) set_up_failed(what, ec.message());
    }
}

ScratchDir::ScratchDir(std::string_view prefix) {
    // mkdtemp writes the chosen letters over the X's in place, so the string needs to be writable
    // and afterwards holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) set_up_failed("a scratch folder", "cannot be made");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // The error_code form keeps the destructor from throwing; a folder that cannot be removed is
    // left behind.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& path, std::string_view contents) {
    set_up("a scratch file is written", [&] {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return ec;
        // Cleared so that an older error is not taken for this write's. If the stream fails and
        // errno is still 0, EIO is reported.
        errno = 0;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        // Closing flushes the buffer, so a late write error shows only after it. A retry truncates
        // the file and starts over.
        out.close();
        // The stream keeps no error of its own: the call that failed left it in errno.
        if (out.good()) return std::error_code();
        return std::error_code(errno != 0 ? errno : EIO, std::generic_category());
    });
}

}  // namespace dornavelt::fuzz
