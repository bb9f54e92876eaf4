#include "services/deployments/probe.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <cerrno>

#include "services/deployments/manifest.hpp"

namespace dornavelt::services::deployments {

bool stands_at(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool path_exists(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

FolderProbe::FolderProbe(std::filesystem::path folder) : folder_(std::move(folder)) {
    if (folder_.empty()) return;  // names are then looked up from the working folder
    dir_ = UniqueFd(::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // A missing folder, or a file on the way, fails every path below it the same way. Any other failure (out of
    // descriptors, say) leaves the answers to the path lookups.
    holds_nothing_ = !dir_ && (errno == ENOENT || errno == ENOTDIR);
}

FolderProbe::Lookup FolderProbe::lookup_of(const std::string& name) const {
    // Only a single plain name resolves below the descriptor as it does below the path, and only while the joined
    // path stays within what a path lookup accepts.
    if (!is_safe_slug(name)) return Lookup::ByPath;
    if (holds_nothing_) return Lookup::Nothing;
    if (!dir_ || folder_.native().size() + 1 + name.size() >= PATH_MAX) return Lookup::ByPath;
    return Lookup::InFolder;
}

bool FolderProbe::stands(const std::string& name) const {
    switch (lookup_of(name)) {
        case Lookup::Nothing: return false;
        case Lookup::ByPath: return stands_at(folder_ / name);
        case Lookup::InFolder: break;
    }
    struct stat st {};
    return ::fstatat(dir_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<EntryLook> FolderProbe::look(const std::string& name) const {
    Result<EntryLook> found = fail(AppError::io(ENOENT));
    switch (lookup_of(name)) {
        case Lookup::Nothing: break;
        case Lookup::ByPath: found = look_at_entry(folder_ / name); break;
        case Lookup::InFolder: found = look_at_entry(dir_.get(), name.c_str()); break;
    }
    if (!found) return std::nullopt;
    return *found;
}

}  // namespace dornavelt::services::deployments
