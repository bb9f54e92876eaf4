/*
 * Finds the per-user folders in a chain: app_data_folder() builds on data_dir(), which falls back
 * to home_dir(). The paths are only computed, not created or checked for existence.
 */
#include "util/home_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace dornavelt {

std::optional<std::filesystem::path> home_dir() {
    // An empty value fails the '/' test as well, so it counts as unset.
    if (const char* env = std::getenv("HOME"); env != nullptr && env[0] == '/') return std::filesystem::path(env);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no size, hence the fallback.
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is reported as success with a null result, so both are tested.
    if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) != 0 || found == nullptr) return std::nullopt;
    if (found->pw_dir == nullptr || found->pw_dir[0] != '/') return std::nullopt;
    // pw_dir points into buf, so it is copied into the path before buf goes away.
    return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> data_dir() {
    if (const char* env = std::getenv("XDG_DATA_HOME"); env != nullptr && env[0] == '/') {
        return std::filesystem::path(env);
    }
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / ".local" / "share";
}

std::optional<std::filesystem::path> app_data_folder() {
    auto data = data_dir();
    if (!data) return std::nullopt;
    return *data / "Dornavelt";
}

}  // namespace dornavelt
