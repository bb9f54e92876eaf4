// Preloaded into the program by the kill tests: stops the process with SIGKILL at one chosen call, so that a test can
// cut a run short at an exact moment. DORNAVELT_KILL_AT is "<call>:<n>:<before|after>[:<text>]": the n-th call of
// that function (counting only calls whose path, the new one for a rename or a link, holds <text>), killed before
// it runs or right after it returns. Without the variable every call goes through untouched. With DORNAVELT_HOLD_AT
// naming a FIFO, the chosen call is held there instead of killed: it opens the FIFO for reading, which waits until the
// test opens it for writing, and goes on once the test has closed it.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct KillPlan {
    std::string call;
    long nth = 0;
    bool after = false;
    std::string text;
};

KillPlan read_plan() {
    KillPlan plan;
    const char* value = std::getenv("DORNAVELT_KILL_AT");
    if (!value) return plan;
    std::string rest(value);
    const auto field = [&rest]() {
        const size_t colon = rest.find(':');
        std::string one = rest.substr(0, colon);
        rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
        return one;
    };
    plan.call = field();
    plan.nth = std::atol(field().c_str());
    plan.after = field() == "after";
    plan.text = rest;
    return plan;
}

const KillPlan& kill_plan() {
    static const KillPlan plan = read_plan();
    return plan;
}

std::atomic<long> counted{0};

bool is_chosen(const char* call, const char* path) {
    const KillPlan& plan = kill_plan();
    if (plan.nth <= 0 || plan.call != call) return false;
    if (!plan.text.empty() && (!path || !std::strstr(path, plan.text.c_str()))) return false;
    return ++counted == plan.nth;
}

void stop() {
    if (const char* hold = std::getenv("DORNAVELT_HOLD_AT")) {
        const int call_errno = errno;  // what the held call set stays its own
        const int fd = ::open(hold, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char buffer[64];
            ssize_t n;
            do {
                n = ::read(fd, buffer, sizeof buffer);
            } while (n > 0 || (n < 0 && errno == EINTR));
            ::close(fd);
        }
        errno = call_errno;
        return;
    }
    ::kill(::getpid(), SIGKILL);
    for (;;) ::pause();
}

template <class Call>
int around(const char* call, const char* path, Call&& real_call) {
    const bool chosen = is_chosen(call, path);
    if (chosen && !kill_plan().after) stop();
    const int result = real_call();
    if (chosen && kill_plan().after) stop();
    return result;
}

template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int rename(const char* from, const char* to) {
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    return around("rename", to, [&] { return real(from, to); });
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    return around("renameat", to, [&] { return real(from_dir, from, to_dir, to); });
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
    static const auto real = next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return around("renameat2", to, [&] { return real(from_dir, from, to_dir, to, flags); });
}

int symlink(const char* text, const char* path) {
    static const auto real = next<int (*)(const char*, const char*)>("symlink");
    return around("symlink", path, [&] { return real(text, path); });
}

int unlink(const char* path) {
    static const auto real = next<int (*)(const char*)>("unlink");
    return around("unlink", path, [&] { return real(path); });
}

int mkdir(const char* path, mode_t mode) {
    static const auto real = next<int (*)(const char*, mode_t)>("mkdir");
    return around("mkdir", path, [&] { return real(path, mode); });
}

}  // extern "C"
