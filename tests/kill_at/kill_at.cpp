// Preloaded into the program by the process tests: stops it with SIGKILL at a chosen rename, either in place of the
// call (KILL_AT_MOMENT=before) or right after it has done its work (KILL_AT_MOMENT=after). The rename is the first
// whose new name ends with KILL_AT_PATH, made through KILL_AT_CALL ("rename", "renameat" or "renameat2").

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace {

enum class Moment { None, Before, After };

Moment moment_for(std::string_view call, const char* new_name) {
    const char* wanted_call = std::getenv("KILL_AT_CALL");
    const char* suffix = std::getenv("KILL_AT_PATH");
    const char* moment = std::getenv("KILL_AT_MOMENT");
    if (wanted_call == nullptr || suffix == nullptr || moment == nullptr || call != wanted_call) return Moment::None;
    if (!std::string_view(new_name).ends_with(suffix)) return Moment::None;
    return std::string_view(moment) == "before" ? Moment::Before : Moment::After;
}

template <class Real>
Real next(const char* name) {
    return reinterpret_cast<Real>(dlsym(RTLD_NEXT, name));
}

template <class Call>
int around(std::string_view name, const char* new_name, Call&& call) {
    const Moment moment = moment_for(name, new_name);
    if (moment == Moment::Before) ::kill(::getpid(), SIGKILL);
    const int answer = call();
    if (moment == Moment::After) ::kill(::getpid(), SIGKILL);
    return answer;
}

}  // namespace

extern "C" {

int rename(const char* old_name, const char* new_name) {
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    return around("rename", new_name, [&] { return real(old_name, new_name); });
}

int renameat(int old_dir, const char* old_name, int new_dir, const char* new_name) {
    static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    return around("renameat", new_name, [&] { return real(old_dir, old_name, new_dir, new_name); });
}

int renameat2(int old_dir, const char* old_name, int new_dir, const char* new_name, unsigned int flags) {
    static const auto real = next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return around("renameat2", new_name, [&] { return real(old_dir, old_name, new_dir, new_name, flags); });
}
}
