#include "services/deployments/backup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "services/deployments/copy.hpp"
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

// After a copy across file systems: delete the original. Something that is neither file, link nor folder stays.
Result<void> delete_original(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return fail(AppError::io(errno));
    std::error_code ec;
    if (S_ISDIR(st.st_mode)) {
        fs::remove_all(path, ec);
    } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
        fs::remove(path, ec);
    }
    if (ec) return fail(AppError::io(ec.value()));
    return {};
}

}  // namespace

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
        if (errno != EXDEV) return fail(AppError::io(errno));
        if (auto copied = copy_path(path, candidate); !copied) return fail(copied.error());
        if (auto deleted = delete_original(path); !deleted) return fail(deleted.error());
    }
    return path_to_text(candidate);
}

}  // namespace dornavelt::services::deployments
