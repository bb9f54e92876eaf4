/*
 * Copies files, links and whole folder trees by descriptor and path. copy_path looks at the kind
 * of the source and picks the routine; copy_dir_recursive calls copy_path again for each entry, so
 * the two recurse into each other down the tree. The first failure travels back up through all
 * levels and nothing is undone on the way, so a caller has to deal with a partial copy.
 */
#include "services/deployments/copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "util/paths.hpp"
#include "util/unique_fd.hpp"

namespace dornavelt::services::deployments {
namespace fs = std::filesystem;
namespace {

Result<void> copy_link(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    const fs::path link_text = fs::read_symlink(source, ec);
    if (ec) return fail(AppError::io(ec.value()));
    // symlink never replaces: if anything stands at the destination, this fails with EEXIST,
    // whereas a regular file there would be overwritten by copy_regular_file.
    if (::symlink(link_text.c_str(), destination.c_str()) != 0) return fail(AppError::io(errno));
    return {};
}

Result<void> copy_regular_file(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    fs::create_directories(destination.parent_path(), ec);
    if (ec) return fail(AppError::io(ec.value()));
    // The path may have changed since copy_path examined it. O_NOFOLLOW refuses a link put there
    // meanwhile, and O_NONBLOCK keeps the open from waiting for a writer if it is now a pipe; the
    // fstat below then turns away whatever is not a regular file.
    UniqueFd from(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!from) return fail(AppError::io(errno));
    struct stat st {};
    if (::fstat(from.get(), &st) != 0) return fail(AppError::io(errno));
    if (!S_ISREG(st.st_mode)) return fail(AppError::io("Not a regular file: " + path_to_text(source)));
    // The mask drops the set-user-id, set-group-id and sticky bits, so they are not carried to the
    // copy.
    const mode_t permissions = st.st_mode & 0777;
    UniqueFd to(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, permissions));
    if (!to) return fail(AppError::io(errno));
    if (auto copied = copy_file_contents(from.get(), to.get()); !copied) return copied;
    // The creation mode passed through the umask; set the source's bits exactly.
    if (::fchmod(to.get(), permissions) != 0) return fail(AppError::io(errno));
    return {};
}

}  // namespace

Result<void> copy_file_contents(int from, int to) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(from, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(AppError::io(errno));
        }
        if (n == 0) return {};
        // A write may take fewer bytes than offered: of 65536 bytes, 40000 may go first, and the
        // next round offers the remaining 25536 from buf + 40000. An interrupted write is repeated
        // from the same place.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buf + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return fail(AppError::io(errno));
            }
            done += w;
        }
    }
}

Result<void> copy_path(const fs::path& source, const fs::path& destination) {
    struct stat st {};
    // lstat judges the link itself, so a link to a folder is copied as a link and cannot lead the
    // recursion out of the tree or round in a circle.
    if (::lstat(source.c_str(), &st) != 0) return fail(AppError::io(errno));
    if (S_ISDIR(st.st_mode)) return copy_dir_recursive(source, destination);
    if (S_ISLNK(st.st_mode)) return copy_link(source, destination);
    if (S_ISREG(st.st_mode)) return copy_regular_file(source, destination);
    return fail(AppError::io("Cannot copy what is neither a file, a folder nor a symbolic link: " +
                             path_to_text(source)));
}

Result<void> copy_dir_recursive(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec) return fail(AppError::io(ec.value()));
    fs::directory_iterator it(source, ec);
    if (ec) return fail(AppError::io(ec.value()));
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        if (auto copied = copy_path(entry, destination / entry.filename()); !copied) return copied;
    }
    // A failing increment sets `ec` and makes the iterator equal to the end, so a listing cut
    // short leaves the loop just like a finished one and is told apart only here.
    if (ec) return fail(AppError::io(ec.value()));
    return {};
}

}  // namespace dornavelt::services::deployments
