/*
 * Moves an entry that is in the way into the stamp folder of the current run, under a name not yet
 * used there. backup_existing_path chooses the name and leaves the move to move_into_backups,
 * which renames where it can and goes through move_across_file_systems only when the two paths are
 * on different file systems. When a move fails, the folders made for it are taken away again if
 * they are empty.
 */
#include "services/deployments/backup.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "services/deployments/cross_fs_move.hpp"
#include "services/deployments/probe.hpp"
#include "util/paths.hpp"

namespace dornavelt::services::deployments {
namespace fs = std::filesystem;

fs::path stamp_folder(const fs::path& backups, std::string_view target_id, int64_t stamp) {
    return backups / target_id / std::to_string(stamp);
}

std::string backup_name(const fs::path& stamp_folder, std::string_view slug, const std::set<std::string>& taken) {
    std::string name(slug);
    // Each try starts again from the slug, so suffixes do not pile up: with "notes" in `taken` and
    // "notes-1" on disk, the result is "notes-2".
    for (uint64_t n = 1; taken.contains(name) || stands_at(stamp_folder / name); ++n) {
        name = std::string(slug) + "-" + std::to_string(n);
    }
    return name;
}

void remove_empty_backup_folder(const fs::path& stamp_folder) {
    // rmdir refuses a folder that still holds something, so other backups survive this, and the
    // parent is tried only once its child is gone.
    if (::rmdir(stamp_folder.c_str()) == 0) ::rmdir(stamp_folder.parent_path().c_str());
}

Result<void> move_into_backups(database::Connection& db, std::string_view target_id, const fs::path& path,
                               const fs::path& destination) {
    const fs::path folder = destination.parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(AppError::io(ec.value()));
    // RENAME_NOREPLACE makes the rename fail if something has come to stand at the destination
    // since the name was chosen; a plain rename could replace it.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return {};
    // Only a move to another file system is done by copying; after any other failure the original must stay.
    if (errno != EXDEV) {
        // Kept before the cleanup, whose rmdir calls may overwrite errno.
        const int error = errno;
        remove_empty_backup_folder(folder);
        return fail(AppError::io(error));
    }
    if (auto moved = move_across_file_systems(db, target_id, path, destination); !moved) {
        remove_empty_backup_folder(folder);
        return fail(moved.error());
    }
    return {};
}

Result<std::optional<std::string>> backup_existing_path(database::Connection& db, const fs::path& path,
                                                         const fs::path& backups, std::string_view target_id,
                                                         int64_t stamp, std::string_view slug) {
    if (!stands_at(path)) return std::nullopt;
    const fs::path folder = stamp_folder(backups, target_id, stamp);
    const fs::path destination = folder / backup_name(folder, slug);
    if (auto moved = move_into_backups(db, target_id, path, destination); !moved) return fail(moved.error());
    return path_to_text(destination);
}

}  // namespace dornavelt::services::deployments
