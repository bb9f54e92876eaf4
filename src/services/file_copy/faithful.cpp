#include "services/file_copy/faithful.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "services/file_copy/contents.hpp"
#include "util/paths.hpp"
#include "util/remove_tree.hpp"
#include "util/unique_fd.hpp"

namespace dornavelt::services::file_copy {
namespace fs = std::filesystem;

AppError backup_error(const fs::path& shown, int code) {
    return IoError{code, "Cannot back up " + path_to_text(shown) + ": " + IoError::from_errno(code).message};
}

namespace {

AppError entry_refused(const fs::path& shown, std::string_view why) {
    return AppError::io("Cannot back up " + path_to_text(shown) + ": " + std::string(why));
}

// One side of an attribute copy: an open descriptor, or for what cannot be opened (links, FIFOs) a path whose final
// link is not followed.
struct Side {
    int fd = -1;
    const char* path = nullptr;

    ssize_t list(char* buf, size_t size) const {
        return fd >= 0 ? ::flistxattr(fd, buf, size) : ::llistxattr(path, buf, size);
    }
    ssize_t get(const char* name, void* buf, size_t size) const {
        return fd >= 0 ? ::fgetxattr(fd, name, buf, size) : ::lgetxattr(path, name, buf, size);
    }
    int set(const char* name, const void* value, size_t size) const {
        return fd >= 0 ? ::fsetxattr(fd, name, value, size, 0) : ::lsetxattr(path, name, value, size, 0);
    }
};

Result<void> copy_xattrs(const Side& from, const Side& to, const fs::path& shown) {
    ssize_t size = from.list(nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? Result<void>{} : fail(backup_error(shown, errno));
    if (size == 0) return {};
    std::string names(static_cast<size_t>(size), '\0');
    size = from.list(names.data(), names.size());
    if (size < 0) return fail(backup_error(shown, errno));
    names.resize(static_cast<size_t>(size));
    for (size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        const char* name = names.c_str() + at;
        ssize_t length = from.get(name, nullptr, 0);
        if (length < 0) return fail(backup_error(shown, errno));
        std::string value(static_cast<size_t>(length), '\0');
        length = from.get(name, value.data(), value.size());
        if (length < 0) return fail(backup_error(shown, errno));
        if (to.set(name, value.data(), static_cast<size_t>(length)) != 0) return fail(backup_error(shown, errno));
    }
    return {};
}

// Owner (where the process may give it), then permission bits (a change of owner clears set-id bits), then times
// (last, since nothing after them may touch the entry). Through the descriptor when there is one.
Result<void> finish(int fd, const fs::path& destination, const struct stat& st, const fs::path& shown) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (fd >= 0) {
        if (::fchown(fd, st.st_uid, st.st_gid) != 0 && errno != EPERM) return fail(backup_error(shown, errno));
        if (::fchmod(fd, st.st_mode & 07777) != 0) return fail(backup_error(shown, errno));
        if (::futimens(fd, times) != 0) return fail(backup_error(shown, errno));
        return {};
    }
    if (::lchown(destination.c_str(), st.st_uid, st.st_gid) != 0 && errno != EPERM) {
        return fail(backup_error(shown, errno));
    }
    if (!S_ISLNK(st.st_mode) && ::chmod(destination.c_str(), st.st_mode & 07777) != 0) {
        return fail(backup_error(shown, errno));
    }
    if (::utimensat(AT_FDCWD, destination.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        return fail(backup_error(shown, errno));
    }
    return {};
}

Result<void> copy_file(const fs::path& source, const fs::path& destination, const fs::path& shown,
                       CopiedFiles& copied) {
    UniqueFd from(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!from) return fail(backup_error(shown, errno));
    struct stat st {};
    if (::fstat(from.get(), &st) != 0) return fail(backup_error(shown, errno));
    if (!S_ISREG(st.st_mode)) return fail(entry_refused(shown, "it changed while it was being copied"));
    const auto identity = std::make_pair(st.st_dev, st.st_ino);
    if (st.st_nlink > 1) {
        if (const auto first = copied.find(identity); first != copied.end()) {
            if (::link(first->second.c_str(), destination.c_str()) != 0) return fail(backup_error(shown, errno));
            return {};
        }
    }
    UniqueFd to(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!to) return fail(backup_error(shown, errno));
    if (auto done = copy_contents(from.get(), st, to.get()); !done) {
        return fail(backup_error(shown, done.error().io_error()->code));
    }
    if (auto done = copy_xattrs({from.get()}, {to.get()}, shown); !done) return done;
    if (auto done = finish(to.get(), destination, st, shown); !done) return done;
    if (st.st_nlink > 1) copied.emplace(identity, destination);
    return {};
}

Result<void> copy_folder(const fs::path& source, const fs::path& destination, const struct stat& st,
                         const fs::path& shown, CopiedFiles& copied) {
    if (::mkdir(destination.c_str(), 0700) != 0) return fail(backup_error(shown, errno));
    UniqueFd to(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!to) return fail(backup_error(shown, errno));
    std::error_code ec;
    fs::directory_iterator it(source, ec);
    if (ec) return fail(backup_error(shown, ec.value()));
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const fs::path name = it->path().filename();
        if (auto done = copy_faithfully(it->path(), destination / name, shown / name, copied); !done) return done;
    }
    if (ec) return fail(backup_error(shown, ec.value()));
    if (auto done = copy_xattrs({-1, source.c_str()}, {to.get()}, shown); !done) return done;
    return finish(to.get(), destination, st, shown);
}

// Links and FIFOs: made anew, then given the source's attributes by path.
Result<void> copy_special(const fs::path& source, const fs::path& destination, const struct stat& st,
                          const fs::path& shown) {
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        const fs::path text = fs::read_symlink(source, ec);
        if (ec) return fail(backup_error(shown, ec.value()));
        if (::symlink(text.c_str(), destination.c_str()) != 0) return fail(backup_error(shown, errno));
    } else if (::mkfifo(destination.c_str(), 0600) != 0) {
        return fail(backup_error(shown, errno));
    }
    if (auto done = copy_xattrs({-1, source.c_str()}, {-1, destination.c_str()}, shown); !done) return done;
    return finish(-1, destination, st, shown);
}

// The copy already holds this entry as it stands now: same kind, size and modification time.
bool copy_holds(const fs::path& destination, const struct stat& st) {
    struct stat held {};
    if (::lstat(destination.c_str(), &held) != 0) return false;
    return (held.st_mode & S_IFMT) == (st.st_mode & S_IFMT) && held.st_size == st.st_size &&
           held.st_mtim.tv_sec == st.st_mtim.tv_sec && held.st_mtim.tv_nsec == st.st_mtim.tv_nsec;
}

}  // namespace

// Syncing entry by entry would cost one flush for each.
Result<void> sync_file_system(const fs::path& folder, const fs::path& shown) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || ::syncfs(fd.get()) != 0) return fail(backup_error(shown, errno));
    return {};
}

Result<void> copy_faithfully(const fs::path& source, const fs::path& destination, const fs::path& shown,
                             CopiedFiles& copied) {
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) return fail(backup_error(shown, errno));
    if (S_ISREG(st.st_mode)) return copy_file(source, destination, shown, copied);
    if (S_ISDIR(st.st_mode)) return copy_folder(source, destination, st, shown, copied);
    if (S_ISLNK(st.st_mode) || S_ISFIFO(st.st_mode)) return copy_special(source, destination, st, shown);
    return fail(entry_refused(shown, S_ISSOCK(st.st_mode) ? "a socket cannot be copied" : "a device cannot be copied"));
}

namespace {

// How often a folder may refill while it is emptied before the move gives up on it: a program that keeps saving
// into it would otherwise hold the move for ever.
constexpr int kDrainRounds = 100;

// Makes the copy hold `source` as it stands now (an entry saved or changed since the copy is copied again); tells
// whether it had to copy. A folder counts as held once the copy has one: its entries are looked at one by one.
Result<bool> bring_over(const fs::path& source, const fs::path& destination, const fs::path& shown,
                        CopiedFiles& copied) {
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) return fail(backup_error(shown, errno));
    const bool held = S_ISDIR(st.st_mode) ? fs::is_directory(fs::symlink_status(destination))
                                          : copy_holds(destination, st);
    if (held) return false;
    remove_tree(destination);
    if (auto done = copy_faithfully(source, destination, shown, copied); !done) return fail(done.error());
    return true;
}

// Empties the folder `source` into its copy and removes it: each round brings over what is not in the copy yet,
// writes that out, then removes the entries (folders in turn); the folder itself goes once it is empty, so whatever
// another program saved into it meanwhile reaches the copy first. Tells whether anything had to be copied again.
Result<bool> drain_folder(const fs::path& source, const fs::path& destination, const fs::path& shown,
                          CopiedFiles& copied) {
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) return fail(backup_error(shown, errno));
    // A folder that denies its owner write (copies keep such folders so) lets its entries go only once it allows it;
    // the copy has its bits already.
    if ((st.st_mode & S_IWUSR) == 0 && ::chmod(source.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) {
        return fail(backup_error(shown, errno));
    }
    bool recopied = false;
    for (int round = 0;; ++round) {
        if (round == kDrainRounds) return fail(entry_refused(shown, "it keeps changing while it is moved"));
        std::error_code ec;
        std::vector<fs::path> names;
        for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
            names.push_back(it->path().filename());
        }
        if (ec) return fail(backup_error(shown, ec.value()));
        bool brought = false;
        for (const fs::path& name : names) {
            auto done = bring_over(source / name, destination / name, shown / name, copied);
            if (!done) return fail(done.error());
            brought = brought || *done;
        }
        if (brought) {
            if (auto synced = sync_file_system(destination, shown); !synced) return fail(synced.error());
            recopied = true;
        }
        for (const fs::path& name : names) {
            if (fs::is_directory(fs::symlink_status(source / name))) {
                auto done = drain_folder(source / name, destination / name, shown / name, copied);
                if (!done) return done;
                recopied = recopied || *done;
            } else if (::unlink((source / name).c_str()) != 0) {
                return fail(backup_error(shown / name, errno));
            }
        }
        if (::rmdir(source.c_str()) == 0) break;
        if (errno != ENOTEMPTY && errno != EEXIST) return fail(backup_error(shown, errno));
    }
    if (recopied) {
        // New entries changed the copy's time; it takes the folder's own again.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::utimensat(AT_FDCWD, destination.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
            return fail(backup_error(shown, errno));
        }
    }
    return recopied;
}

}  // namespace

Result<void> remove_copied(const fs::path& source, const fs::path& destination, const fs::path& shown,
                           CopiedFiles& copied) {
    if (fs::is_directory(fs::symlink_status(source))) {
        auto drained = drain_folder(source, destination, shown, copied);
        if (!drained) return fail(drained.error());
    } else {
        auto brought = bring_over(source, destination, shown, copied);
        if (!brought) return fail(brought.error());
        if (::unlink(source.c_str()) != 0) return fail(backup_error(shown, errno));
    }
    return sync_file_system(destination.parent_path(), shown);
}

Result<void> restore_missing(const fs::path& copy, const fs::path& original, const fs::path& shown,
                             CopiedFiles& copied) {
    struct stat held {};
    if (::lstat(original.c_str(), &held) != 0) {
        if (errno != ENOENT) return fail(backup_error(shown, errno));
        auto done = copy_faithfully(copy, original, shown, copied);
        if (!done) {
            // A part of an entry would later pass for the original's own.
            remove_tree(original);
        }
        return done;
    }
    struct stat st {};
    if (!S_ISDIR(held.st_mode) || ::lstat(copy.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    std::error_code ec;
    for (fs::directory_iterator it(copy, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path name = it->path().filename();
        if (auto done = restore_missing(it->path(), original / name, shown / name, copied); !done) return done;
    }
    if (ec) return fail(backup_error(shown, ec.value()));
    // Its bits, which emptying it may have opened to the owner, and its time, which entries put back changed: the
    // copy kept both.
    if ((held.st_mode & 07777) != (st.st_mode & 07777) && ::chmod(original.c_str(), st.st_mode & 07777) != 0) {
        return fail(backup_error(shown, errno));
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, original.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        return fail(backup_error(shown, errno));
    }
    return {};
}

}  // namespace dornavelt::services::file_copy
