/*
 * Reads the system's real-time clock and gives it as whole seconds, milliseconds or UTC text, with
 * one formatter behind both text functions.
 */
#include "util/clock.hpp"

#include <cstdio>
#include <ctime>

namespace dornavelt {

std::string format_rfc3339(int64_t unix_seconds, uint32_t nanos) {
    std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                          tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string out(buf, static_cast<size_t>(n));
    if (nanos != 0) {
        // The shortest of three widths that loses nothing is taken: 500000000 gives ".500",
        // 1500000 gives ".001500" and 1500 gives ".000001500".
        if (nanos % 1000000 == 0) {
            std::snprintf(buf, sizeof buf, ".%03u", nanos / 1000000);
        } else if (nanos % 1000 == 0) {
            std::snprintf(buf, sizeof buf, ".%06u", nanos / 1000);
        } else {
            std::snprintf(buf, sizeof buf, ".%09u", nanos);
        }
        out += buf;
    }
    out += "+00:00";
    return out;
}

std::string now_rfc3339() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return format_rfc3339(ts.tv_sec, static_cast<uint32_t>(ts.tv_nsec));
}

int64_t unix_seconds_now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
}

int64_t unix_millis_now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // The division drops the rest below a millisecond, so 1999999 nanoseconds count as 1.
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace dornavelt
