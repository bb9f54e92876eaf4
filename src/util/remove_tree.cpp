#include "util/remove_tree.hpp"

#include <sys/stat.h>

namespace dornavelt {

namespace fs = std::filesystem;

namespace {

// Owner read, write and search on the folder at `path`, when it lacks any.
void open_to_owner(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IRWXU) != S_IRWXU) {
        ::chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);
    }
}

}  // namespace

std::error_code remove_tree(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec != std::errc::permission_denied && ec != std::errc::operation_not_permitted) return ec;
    // Each folder is opened before the walk goes into it; links are not followed.
    open_to_owner(path);
    std::error_code walk;
    for (fs::recursive_directory_iterator it(path, walk), end; !walk && it != end; it.increment(walk)) {
        if (it->symlink_status(walk).type() == fs::file_type::directory) open_to_owner(it->path());
    }
    ec.clear();
    fs::remove_all(path, ec);
    return ec;
}

}  // namespace dornavelt
