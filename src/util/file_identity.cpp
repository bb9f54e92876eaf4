/*
 * Looks at file system entries in two ways. The stat-based identity carries size and times and
 * shows whether a file's content may have changed; the statx-based one carries the birth time
 * instead and shows whether a path still names the same entry. Path checks sort a failed look into
 * absent or refused, so that a refusal is passed on as an error and not taken for absence.
 */
#include "util/file_identity.hpp"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace dornavelt {

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
// The coarsest stamps a file system keeps (FAT's two seconds).
constexpr int64_t kCoarseStampNs = 2 * kNsPerSecond;

int64_t ns_of(const struct timespec& t) { return int64_t(t.tv_sec) * kNsPerSecond + t.tv_nsec; }

Result<EntryLook> statx_look(int dir_fd, const char* name, int flags) {
    struct statx stx {};
    // AT_NO_AUTOMOUNT keeps a mere look from mounting something at the final name.
    if (::statx(dir_fd, name, flags | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_INO | STATX_BTIME, &stx) != 0) {
        return fail(AppError::io(errno));
    }
    EntryLook look;
    look.identity.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    look.identity.inode = stx.stx_ino;
    // A file system without birth times leaves this bit clear, and birth_ns then stays empty
    // instead of holding a false zero.
    if ((stx.stx_mask & STATX_BTIME) != 0) {
        look.identity.birth_ns = int64_t(stx.stx_btime.tv_sec) * kNsPerSecond + stx.stx_btime.tv_nsec;
    }
    look.mode = stx.stx_mode;
    return look;
}

Result<std::string> read_link(const char* path) {
    char text[PATH_MAX];
    const ssize_t length = ::readlink(path, text, sizeof text);
    if (length < 0) return fail(AppError::io(errno));
    // A text that fills the buffer may be cut short; no link this program makes is that long.
    if (static_cast<size_t>(length) == sizeof text) return fail(AppError::io(ENAMETOOLONG));
    // readlink adds no terminating zero, so the length must come from its result.
    return std::string(text, static_cast<size_t>(length));
}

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

// The coarse clock stands still within a tick, as the stamps do. A finer clock would already read
// past the stamp of a change made in the same tick, and settled_before would accept it too early.
int64_t change_clock_ns() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return ns_of(now);
}

bool settled_before(const FileIdentity& identity, int64_t looked_at) {
    // With both stamps on whole seconds, a change at 10 s counts as settled only for looks after
    // 12 s. With a change at 10.25 s, a look at 10.25 s is too early, but one at 10.26 s will do.
    const bool whole_seconds = identity.modified_ns % kNsPerSecond == 0 && identity.changed_ns % kNsPerSecond == 0;
    return identity.changed_ns + (whole_seconds ? kCoarseStampNs : 0) < looked_at;
}

LookFailure look_failure(const AppError& error) {
    // An error that is not an I/O error gets code 0 and so ends as Refused, the answer that claims
    // nothing about the entry.
    const int code = error.io_error() ? error.io_error()->code : 0;
    if (code == ENOENT) return LookFailure::Absent;
    if (code == ENOTDIR) return LookFailure::NotDirectoryOnWay;
    return LookFailure::Refused;
}

Result<EntryLook> look_at_entry(const std::filesystem::path& path) {
    return statx_look(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
}

Result<EntryLook> look_at_entry(int dir_fd, const char* name) {
    return statx_look(dir_fd, name, AT_SYMLINK_NOFOLLOW);
}

Result<EntryIdentity> entry_identity(const std::filesystem::path& path) {
    auto look = look_at_entry(path);
    if (!look) return fail(look.error());
    return look->identity;
}

Result<EntryIdentity> resolved_identity(const std::filesystem::path& path) {
    // With no AT_SYMLINK_NOFOLLOW the final link is followed, so a dangling link fails with ENOENT
    // and leads_to answers false for it.
    auto look = statx_look(AT_FDCWD, path.c_str(), 0);
    if (!look) return fail(look.error());
    return look->identity;
}

Result<bool> entry_stands(const std::filesystem::path& path) {
    auto look = look_at_entry(path);
    if (look) return true;
    if (look_failure(look.error()) == LookFailure::Refused) return fail(look.error());
    return false;
}

Result<bool> leads_to(const std::filesystem::path& path, const EntryIdentity& identity) {
    auto found = resolved_identity(path);
    if (found) return *found == identity;
    if (look_failure(found.error()) == LookFailure::Refused) return fail(found.error());
    return false;
}

Result<std::string> link_text(const std::filesystem::path& path) { return read_link(path.c_str()); }

}  // namespace dornavelt
