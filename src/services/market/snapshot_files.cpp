/*
 * Writes a snapshot to disk as a package folder and hands it on as a StagedSkill. Checks that need
 * no disk come first; then each file is checked, counted and written in turn, so a bad one may
 * turn up after others were written. An early return destroys the folder object, which removes
 * those files.
 */
#include "services/market/snapshot_files.hpp"

#include <string>

#include "services/market/package_files.hpp"
#include "services/market/package_limits.hpp"
#include "services/market/package_paths.hpp"
#include "services/market/skill_root.hpp"
#include "services/market/validate.hpp"
#include "util/fd_write.hpp"

namespace dornavelt::services::market {

Result<StagedSkill> materialize_skills_sh_snapshot(const SkillsShSnapshot& snapshot,
                                                   const std::filesystem::path& staging_root) {
    if (auto valid = validate_skills_sh_id(snapshot.id); !valid) return fail(valid.error());
    // Only a missing list stops here; an empty one goes on and fails as NotSkill in the search for
    // SKILL.md.
    if (!snapshot.files) return fail(no_snapshot_files(snapshot.id));
    if (snapshot.files->size() > kMaxPackageEntries) return fail(too_many_files());
    auto folder = new_unpack_folder(staging_root);
    if (!folder) return fail(folder.error());
    ExpandedSize expanded;
    for (const auto& file : *snapshot.files) {
        const auto relative = snapshot_file_path(file.path);
        if (!relative) {
            return fail(AppError::invalid_input("Public skills directory file path is unsafe: " + file.path));
        }
        // Counted before the file is created, so the one that crosses the limit is never written.
        if (auto within = expanded.add(file.contents.size()); !within) return fail(within.error());
        // A path listed twice is truncated and rewritten: the later contents stay, but both count
        // toward the limit.
        auto created = create_package_file(folder->path() / *relative);
        if (!created) return fail(created.error());
        if (auto r = write_all(created->get(), file.contents); !r) return fail(r.error());
    }
    auto root = locate_single_skill_root(folder->path());
    if (!root) return fail(root.error());
    return StagedSkill{std::move(*folder), std::move(*root)};
}

}  // namespace dornavelt::services::market
