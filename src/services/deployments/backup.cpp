#include "services/deployments/backup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "services/deployments/cross_fs_move.hpp"
#include "services/deployments/probe.hpp"
#include "util/paths.hpp"

namespace dornavelt::services::deployments {
namespace fs = std::filesystem;
namespace {

fs::path free_candidate(const fs::path& folder, std::string_view slug) {
    fs::path candidate = folder / slug;
    for (uint64_t n = 1; stands_at(candidate); ++n) candidate = folder / (std::string(slug) + "-" + std::to_string(n));
    return candidate;
}

}  // namespace

void remove_empty_backup_folder(const fs::path& stamp_folder) {
    if (::rmdir(stamp_folder.c_str()) == 0) ::rmdir(stamp_folder.parent_path().c_str());
}

Result<std::optional<std::string>> backup_existing_path(const fs::path& path, const fs::path& backups,
                                                         std::string_view target_id, int64_t stamp,
                                                         std::string_view slug) {
    if (!stands_at(path)) return std::nullopt;
    const fs::path folder = backups / target_id / std::to_string(stamp);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(AppError::io(ec.value()));

    const fs::path candidate = free_candidate(folder, slug);
    if (std::rename(path.c_str(), candidate.c_str()) != 0) {
        // Only a move to another file system is done by copying; after any other failure the original must stay.
        if (errno != EXDEV) {
            const int error = errno;
            remove_empty_backup_folder(folder);
            return fail(AppError::io(error));
        }
        if (auto moved = move_across_file_systems(path, candidate); !moved) {
            remove_empty_backup_folder(folder);
            return fail(moved.error());
        }
    }
    return path_to_text(candidate);
}

}  // namespace dornavelt::services::deployments
