/*
 * Owns a staging folder on disk until it is renamed into its final place, and removes it
 * otherwise. A non-empty path_ is the mark of ownership: moving, taking, placing and removing all
 * clear it, so the destructor then has nothing to delete. Copying fills the folder first, and
 * adopting it records its identity.
 */
#include "services/file_copy/staged_folder.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "services/file_copy/skill_copy.hpp"
#include "util/paths.hpp"
#include "util/remove_tree.hpp"

namespace dornavelt::services::file_copy {
namespace fs = std::filesystem;

StagedFolder::StagedFolder(fs::path path) : path_(std::move(path)) {}

StagedFolder::StagedFolder(StagedFolder&& other) noexcept : path_(other.take()), identity_(other.identity_) {}

StagedFolder::~StagedFolder() { remove(); }

Result<StagedFolder> StagedFolder::adopt(fs::path path) {
    // Ownership starts before the checks, so a failed look or a non-folder (ENOTDIR) also has the
    // entry at this path removed on return.
    StagedFolder staged(std::move(path));
    auto look = look_at_entry(staged.path_);
    if (!look) return fail(look.error());
    if (!look->is_dir()) return fail(AppError::io(ENOTDIR));
    staged.identity_ = look->identity;
    return staged;
}

Result<StagedFolder> StagedFolder::copy_keeping_links(const fs::path& source, const fs::path& staging) {
    // The copy removes what it made when it fails.
    if (auto copied = copy_skill_keeping_links(source, staging); !copied) return fail(copied.error());
    return adopt(staging);
}

fs::path StagedFolder::take() { return std::exchange(path_, fs::path()); }

Result<void> StagedFolder::place_at(const fs::path& destination) {
    // RENAME_NOREPLACE makes an existing destination fail with EEXIST instead of being replaced.
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) {
        path_.clear();
        return {};
    }
    // Saved first, since the removal's own system calls may overwrite errno.
    const int error = errno;
    remove();
    return fail(AppError::io(error));
}

void StagedFolder::remove() {
    if (path_.empty()) return;
    const fs::path folder = take();
    const std::error_code ec = remove_tree(folder);
    // What stays has a recorded work name (or a Vault staging name) that the next start settles.
    if (ec) report_failure("left the staging folder " + path_to_text(folder), AppError::io(ec.value()));
}

}  // namespace dornavelt::services::file_copy
