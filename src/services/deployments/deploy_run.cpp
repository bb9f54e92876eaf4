#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "services/deployments/backup.hpp"
#include "services/deployments/deploy.hpp"
#include "services/deployments/history_rows.hpp"
#include "services/deployments/interrupted_work.hpp"
#include "services/deployments/probe.hpp"
#include "services/deployments/release.hpp"
#include "services/deployments/run_values.hpp"
#include "services/deployments/staged_copy.hpp"
#include "services/deployments/vault_guard.hpp"
#include "services/vault/import.hpp"
#include "util/paths.hpp"

namespace dornavelt::services::deployments {
namespace fs = std::filesystem;
namespace {

Result<void> create_folder(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return fail(AppError::io(ec.value()));
    return {};
}

// The link text is the skill's absolute Vault folder, so the link works wherever the target lies.
Result<void> link_skill(const fs::path& source, const fs::path& destination) {
    if (::symlink(source.c_str(), destination.c_str()) != 0) return fail(AppError::io(errno));
    return {};
}

// Copies the skill in, moving aside first whatever stands in its place; the backup's path, if one was made. The copy
// is whole before anything of the user's moves out of its way.
Result<std::optional<std::string>> copy_in_place(const fs::path& source, const fs::path& destination,
                                                 const fs::path& target_path, const fs::path& backups,
                                                 const std::string& target_id, int64_t stamp,
                                                 const std::string& slug) {
    auto staged = StagedSkillCopy::make(source, target_path);
    if (!staged) return fail(staged.error());
    auto backup = backup_existing_path(destination, backups, target_id, stamp, slug);
    if (!backup) return backup;
    if (auto placed = staged->place_at(destination); !placed) return fail(placed.error());
    return backup;
}

// Links the skill in, moving aside first whatever stands in its place; the backup's path, if one was made. The link
// fails only when something stands there, so it is tried before anything is looked up.
Result<std::optional<std::string>> link_in_place(const fs::path& source, const fs::path& destination,
                                                 const fs::path& backups, const std::string& target_id,
                                                 int64_t stamp, const std::string& slug) {
    if (::symlink(source.c_str(), destination.c_str()) == 0) return std::nullopt;
    if (errno != EEXIST) return fail(AppError::io(errno));
    auto backup = backup_existing_path(destination, backups, target_id, stamp, slug);
    if (!backup) return backup;
    if (auto linked = link_skill(source, destination); !linked) return fail(linked.error());
    return backup;
}

// The manifest's items during a run, where each skill is looked up, upserted, and the items sorted by slug again, all
// as a fresh search and sort_items_by_slug would do it every time; an index and what is known of the order spare the
// passes over the items.
class RunItems {
public:
    explicit RunItems(std::vector<ManifestItem>& items) : items_(items), index_(items) {}

    std::optional<size_t> find(const SkillRecord& skill) const { return index_.find(skill.id, skill.slug); }

    // Brings the skill's item (`found`, from find) up to this run, then sorts.
    void upsert(std::optional<size_t> found, const SkillRecord& skill, const fs::path& destination,
                const std::string& run_time, const ManifestOwner& owner) {
        bool reordered_or_renamed = false;
        if (!found) {
            items_.push_back(ManifestItem{skill.id, skill.slug, skill.checksum, skill.vault_path,
                                          path_to_text(destination), run_time, {owner}});
            index_.add(items_.size() - 1);
            const size_t n = items_.size();
            if (n >= 2 && items_[n - 1].slug < items_[n - 2].slug) sorted_ = false;
        } else {
            ManifestItem& item = items_[*found];
            reordered_or_renamed = item.skill_id != skill.id || item.slug != skill.slug;
            if (item.slug != skill.slug) sorted_ = false;
            item.skill_id = skill.id;
            item.slug = skill.slug;
            item.checksum = skill.checksum;
            item.source_path = skill.vault_path;
            item.target_path = path_to_text(destination);
            item.deployed_at = run_time;
            if (std::find(item.owners.begin(), item.owners.end(), owner) == item.owners.end()) {
                item.owners.push_back(owner);
            }
        }
        if (!sorted_) {
            reordered_or_renamed = sort_items_by_slug(items_) || reordered_or_renamed;
            sorted_ = true;
        }
        if (reordered_or_renamed) index_ = ManifestItemIndex(items_);
    }

private:
    std::vector<ManifestItem>& items_;
    ManifestItemIndex index_;
    bool sorted_ = false;  // known to be in slug order; the loaded list has not been checked yet
};

// Lets the run's owner go of every item that the synced skills no longer include.
Result<void> release_former_members(DeploymentManifest& manifest, const std::vector<SkillRecord>& skills,
                                    const TargetRecord& target, const fs::path& backups, int64_t stamp,
                                    const ManifestOwner& owner, std::vector<DeploymentItem>& items) {
    std::set<std::string_view> slugs;
    for (const SkillRecord& skill : skills) slugs.insert(skill.slug);
    const std::vector<ManifestItem> as_loaded = manifest.items;
    for (const ManifestItem& item : as_loaded) {
        if (slugs.contains(item.slug)) continue;
        auto released =
            remove_owner_from_manifest(manifest, target.id, target.folder, backups, stamp, owner, item.slug);
        if (!released) return fail(released.error());
        for (DeploymentItem& done : *released) items.push_back(std::move(done));
    }
    return {};
}

}  // namespace

Result<DeploymentResult> deploy_skills_to_target(database::Connection& connection, const TargetRecord& target,
                                                 const std::vector<SkillRecord>& skills, std::string_view subject_id,
                                                 DeploymentMode mode, const ManifestOwner& owner, bool sync,
                                                 const std::filesystem::path& vault, const fs::path& backups) {
    if (!sync && skills.empty()) return fail(AppError::invalid_input("Deployment requires at least one Skill"));
    if (auto guarded = refuse_program_folder_target(target.path, vault); !guarded) return fail(guarded.error());
    const fs::path& target_path = target.folder;
    std::error_code ec;
    if (path_exists(target_path) && !fs::is_directory(target_path, ec)) {
        return fail(AppError::not_directory(target.path));
    }
    if (auto made = create_folder(target_path); !made) return fail(made.error());
    if (auto made = create_folder(backups); !made) return fail(made.error());
    if (auto settled = settle_target_folder(connection, target_path); !settled) return fail(settled.error());

    const RunValues run = take_run_values();
    auto manifest = load_manifest(target_path, target.id);
    if (!manifest) return fail(manifest.error());
    std::vector<DeploymentItem> items;
    if (sync) {
        auto released = release_former_members(*manifest, skills, target, backups, run.stamp, owner, items);
        if (!released) return fail(released.error());
    }

    const DeploymentItemAction placed =
        target.deploy_strategy == DeployStrategy::Copy ? DeploymentItemAction::Copied : DeploymentItemAction::Symlinked;
    RunItems run_items(manifest->items);
    for (const SkillRecord& skill : skills) {
        const fs::path destination = target_path / skill.slug;
        const auto existing = run_items.find(skill);
        const bool up_to_date =
            existing && manifest->items[*existing].checksum == skill.checksum && stands_at(destination);
        if (!up_to_date) {
            const fs::path source = services::vault::skill_folder(vault, skill);
            if (!path_exists(source / "SKILL.md")) return fail(AppError::not_skill(skill.vault_path));
            auto backup = target.deploy_strategy == DeployStrategy::Copy
                              ? copy_in_place(source, destination, target_path, backups, target.id, run.stamp, skill.slug)
                              : link_in_place(source, destination, backups, target.id, run.stamp, skill.slug);
            if (!backup) return fail(backup.error());
            items.push_back(DeploymentItem{skill.id, skill.slug, skill.vault_path, path_to_text(destination),
                                           skill.checksum, placed, std::move(*backup)});
        }
        run_items.upsert(existing, skill, destination, run.time, owner);
    }

    manifest->version = kManifestVersion;
    manifest->target_id = target.id;
    manifest->updated_at = run.time;
    if (auto saved = save_manifest(target_path, *manifest); !saved) return fail(saved.error());

    DeploymentResult result;
    result.id = run.id;
    result.target_id = target.id;
    result.target_name = target.name;
    result.agent_id = target.agent_id;
    result.subject_id = subject_id;
    result.mode = mode;
    result.status = DeploymentStatus::Success;
    result.message = (mode == DeploymentMode::LoadoutSync ? "Synced Loadout to " : "Deployed 1 Skill to ") + target.name;
    result.items = std::move(items);
    result.created_at = run.time;
    if (auto recorded = record_deployment(connection, result); !recorded) return fail(recorded.error());
    return result;
}

}  // namespace dornavelt::services::deployments
