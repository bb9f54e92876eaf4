#include "services/vault/copy.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <system_error>
#include <utility>
#include <vector>

#include "util/paths.hpp"
#include "util/unique_fd.hpp"

namespace dornavelt::services::vault {
namespace fs = std::filesystem;
namespace {

using FolderId = std::pair<dev_t, ino_t>;

AppError io_error(const std::error_code& ec) { return AppError::io(ec.value()); }

bool exists_following_links(const fs::path& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0;
}

// Copies the regular file `name` of folder `from` to a new file of folder `to`, with the source's permission bits.
Result<void> copy_file_at(int from, int to, const char* name) {
    UniqueFd in(::openat(from, name, O_RDONLY | O_CLOEXEC));
    if (!in) return fail(AppError::io(errno));
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return fail(AppError::io(errno));
    UniqueFd out(::openat(to, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0200));
    if (!out) return fail(AppError::io(errno));
    if (::fchmod(out.get(), st.st_mode) != 0) return fail(AppError::io(errno));
    for (off_t left = st.st_size; left > 0;) {
        const ssize_t n = ::sendfile(out.get(), in.get(), nullptr, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(AppError::io(errno));
        if (n == 0) break;  // the file shrank meanwhile
        left -= n;
    }
    return {};
}

// Names in a folder, in the order the file system lists them.
Result<std::vector<std::string>> names_in(int folder) {
    const int copy = ::dup(folder);
    if (copy < 0) return fail(AppError::io(errno));
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        const int error = errno;
        ::close(copy);
        return fail(AppError::io(error));
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) return fail(AppError::io(error));
    return names;
}

// Copies the open folder `from` (at `source`) into the new, open folder `to` (at `destination`). `open` holds the
// identities of the source folders on the current branch, to refuse a link back into one of them.
Result<void> copy_tree(int from, const fs::path& source, int to, const fs::path& destination,
                       std::vector<FolderId>& open) {
    auto names = names_in(from);
    if (!names) return fail(names.error());
    for (const std::string& name : *names) {
        struct stat st {};
        if (::fstatat(from, name.c_str(), &st, 0) != 0) continue;  // dangling link or unreadable: not copied
        if (S_ISDIR(st.st_mode)) {
            const FolderId id{st.st_dev, st.st_ino};
            for (const auto& ancestor : open) {
                if (ancestor == id) {
                    return fail(AppError::io("Link leads back into a folder being copied: " +
                                             path_to_text(source / name)));
                }
            }
            const fs::path target = destination / name;
            struct stat existing {};
            if (::fstatat(to, name.c_str(), &existing, 0) == 0) return fail(AppError::skill_exists(path_to_text(target)));
            if (::mkdirat(to, name.c_str(), 0777) != 0) return fail(AppError::io(errno));
            UniqueFd child_to(::openat(to, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child_to) return fail(AppError::io(errno));
            UniqueFd child_from(::openat(from, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!child_from) return fail(AppError::io(errno));
            open.push_back(id);
            if (auto r = copy_tree(child_from.get(), source / name, child_to.get(), target, open); !r) return r;
            open.pop_back();
        } else if (S_ISREG(st.st_mode)) {
            if (auto r = copy_file_at(from, to, name.c_str()); !r) return r;
        }
    }
    return {};
}

// The top of the copy: the destination and any missing folders above it are made.
Result<void> copy_root(const fs::path& source, const fs::path& destination, std::vector<FolderId>& open) {
    if (exists_following_links(destination)) return fail(AppError::skill_exists(path_to_text(destination)));
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec) return fail(io_error(ec));
    UniqueFd to(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!to) return fail(AppError::io(errno));
    UniqueFd from(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!from) return fail(AppError::io(errno));
    return copy_tree(from.get(), source, to.get(), destination, open);
}

// The outermost folder on the way to `destination` that does not exist yet (not even as a link): what creating the
// destination adds. Empty when the destination itself is there.
fs::path first_missing(const fs::path& destination) {
    fs::path missing;
    for (fs::path p = destination; !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (lstat(p.c_str(), &st) == 0) break;
        missing = p;
        if (p == p.parent_path()) break;
    }
    return missing;
}

// Whether `inner` lies at or below `outer`, both resolved through links.
bool lies_within(const fs::path& inner, const fs::path& outer) {
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(inner, ec);
    if (ec) return false;
    const fs::path b = fs::weakly_canonical(outer, ec);
    if (ec) return false;
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        if (bi->empty()) continue;  // trailing separator
        if (ai == a.end() || *ai != *bi) return false;
    }
    return true;
}

}  // namespace

Result<void> copy_dir_recursive(const fs::path& source, const fs::path& destination) {
    if (exists_following_links(destination)) return fail(AppError::skill_exists(path_to_text(destination)));
    // Copying a folder into itself (a source that holds the Vault) would walk into its own copy without end.
    if (lies_within(destination, source)) {
        return fail(AppError::io("Cannot copy a folder into itself: " + path_to_text(source)));
    }
    struct stat root {};
    std::vector<FolderId> open;
    if (stat(source.c_str(), &root) == 0) open.push_back({root.st_dev, root.st_ino});
    const fs::path created = first_missing(destination);
    auto result = copy_root(source, destination, open);
    if (!result && !created.empty()) {
        std::error_code ignored;
        fs::remove_all(created, ignored);
    }
    return result;
}

}  // namespace dornavelt::services::vault
