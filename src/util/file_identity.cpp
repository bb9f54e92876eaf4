#include "util/file_identity.hpp"

#include <time.h>

namespace dornavelt {

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
// The coarsest stamps a file system keeps (FAT's two seconds).
constexpr int64_t kCoarseStampNs = 2 * kNsPerSecond;

int64_t ns_of(const struct timespec& t) { return int64_t(t.tv_sec) * kNsPerSecond + t.tv_nsec; }

}  // namespace

FileIdentity identity_of(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, ns_of(st.st_mtim), ns_of(st.st_ctim)};
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return identity_of(st);
}

std::optional<FileIdentity> file_identity(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return identity_of(st);
}

int64_t change_clock_ns() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return ns_of(now);
}

bool settled_before(const FileIdentity& identity, int64_t looked_at) {
    const bool whole_seconds = identity.modified_ns % kNsPerSecond == 0 && identity.changed_ns % kNsPerSecond == 0;
    return identity.changed_ns + (whole_seconds ? kCoarseStampNs : 0) < looked_at;
}

std::optional<EntryIdentity> entry_identity(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return EntryIdentity{st.st_dev, st.st_ino};
}

std::optional<EntryIdentity> resolved_identity(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return EntryIdentity{st.st_dev, st.st_ino};
}

}  // namespace dornavelt
