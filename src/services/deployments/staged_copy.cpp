/*
 * Owns a staged skill folder until it is renamed into place: the destructor removes whatever path_
 * names, and an empty path_ means nothing is left to remove.
 */
#include "services/deployments/staged_copy.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "services/file_copy/skill_copy.hpp"

namespace dornavelt::services::deployments {
namespace fs = std::filesystem;

StagedSkillCopy::StagedSkillCopy(fs::path path) : path_(std::move(path)) {}

// Empties the other path explicitly, since a moved-from path has no guaranteed content and its
// destructor could remove the folder now owned here.
StagedSkillCopy::StagedSkillCopy(StagedSkillCopy&& other) noexcept
    : path_(std::exchange(other.path_, fs::path())), identity_(other.identity_) {}

StagedSkillCopy::~StagedSkillCopy() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

Result<StagedSkillCopy> StagedSkillCopy::make(const fs::path& source, const fs::path& staging) {
    // Exists before the copying starts, so that each failed return below removes what was copied
    // so far.
    StagedSkillCopy staged(staging);
    if (auto copied = file_copy::copy_skill_keeping_links(source, staged.path_); !copied) return fail(copied.error());
    const auto identity = entry_identity(staged.path_);
    if (!identity) return fail(AppError::io(errno));
    staged.identity_ = *identity;
    return staged;
}

Result<void> StagedSkillCopy::place_at(const fs::path& destination) {
    // With RENAME_NOREPLACE the kernel itself fails with EEXIST where something stands; a plain
    // rename would replace an empty folder.
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
        return fail(AppError::io(errno));
    }
    // Reached only after the rename; when that fails the path is kept and the destructor removes
    // the copy.
    path_.clear();
    return {};
}

}  // namespace dornavelt::services::deployments
