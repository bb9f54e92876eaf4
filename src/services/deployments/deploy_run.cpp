/*
 * Plans a deploy or sync run and hands the plan to carry_out_run. The folders are checked and made
 * and interrupted work is settled first; then the manifest is loaded, and from there two things
 * are built side by side: the manifest's items as they shall be after the run, changed in memory
 * through RunItems, and the planner's list of releases and placements. An error met while planning
 * returns before carry_out_run is reached, and the changed items are dropped with the local
 * manifest.
 */
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "services/deployments/deploy.hpp"
#include "services/deployments/interrupted_work.hpp"
#include "services/deployments/probe.hpp"
#include "services/deployments/release.hpp"
#include "services/deployments/run_steps.hpp"
#include "services/deployments/run_values.hpp"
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

// The manifest's items during a run, where each skill is looked up, upserted, and the items sorted by slug again, all
// as a fresh search and sort_items_by_slug would do it every time; an index and what is known of the order spare the
// passes over the items.
class RunItems {
public:
    // The index holds positions in the caller's vector, so while this object lives the list may be
    // changed only through upsert.
    explicit RunItems(std::vector<ManifestItem>& items) : items_(items), index_(items) {}

    std::optional<size_t> find(const SkillRecord& skill) const { return index_.find(skill.id, skill.slug); }

    // Brings the skill's item (`found`, from find) up to this run, then sorts.
    void upsert(std::optional<size_t> found, const SkillRecord& skill, const fs::path& destination,
                const std::string& run_time, const ManifestOwner& owner) {
        // Tells whether positions or lookup keys have changed, in which case the index has to be
        // built anew at the end.
        bool reordered_or_renamed = false;
        if (!found) {
            items_.push_back(ManifestItem{skill.id, skill.slug, skill.checksum, skill.vault_path,
                                          path_to_text(destination), run_time, {owner}});
            // Appending leaves the earlier positions as they were, so adding the one new entry is
            // enough here.
            index_.add(items_.size() - 1);
            const size_t n = items_.size();
            // Only the last neighbour needs a look when the list was in order: after "a", "c",
            // appending "d" keeps the order, while "b" breaks it, and the sort below moves it
            // between the two and the index is rebuilt. If the order was not known before,
            // `sorted_` is false already and stays so.
            if (n >= 2 && items_[n - 1].slug < items_[n - 2].slug) sorted_ = false;
        } else {
            ManifestItem& item = items_[*found];
            // The item found may differ from the skill in its id or its slug, both of which the
            // index searches by; either change makes the index stale.
            reordered_or_renamed = item.skill_id != skill.id || item.slug != skill.slug;
            if (item.slug != skill.slug) sorted_ = false;
            item.skill_id = skill.id;
            item.slug = skill.slug;
            item.checksum = skill.checksum;
            item.source_path = skill.vault_path;
            item.target_path = path_to_text(destination);
            item.deployed_at = run_time;
            // Other owners stay on the item, and an owner that deploys the same skill again is not
            // listed twice.
            if (std::find(item.owners.begin(), item.owners.end(), owner) == item.owners.end()) {
                item.owners.push_back(owner);
            }
        }
        if (!sorted_) {
            // The sort stands on the left of || so that it runs in any case; the other way round,
            // a renamed item would skip it.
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

}  // namespace

Result<DeploymentResult> deploy_skills_to_target(database::Connection& connection, const TargetRecord& target,
                                                 const std::vector<SkillRecord>& skills, std::string_view subject_id,
                                                 DeploymentMode mode, const ManifestOwner& owner, bool sync,
                                                 const std::filesystem::path& vault, const fs::path& backups) {
    if (!sync && skills.empty()) return fail(AppError::invalid_input("Deployment requires at least one Skill"));
    if (auto guarded = refuse_program_folder_target(target.path, vault); !guarded) return fail(guarded.error());
    const fs::path& target_path = target.folder;
    std::error_code ec;
    // `ec` is not read: is_directory gives false on an error, so a path that cannot be examined is
    // refused as well.
    if (path_exists(target_path) && !fs::is_directory(target_path, ec)) {
        return fail(AppError::not_directory(target.path));
    }
    if (auto made = create_folder(target_path); !made) return fail(made.error());
    if (auto made = create_folder(backups); !made) return fail(made.error());
    // Comes before the manifest is loaded and the destinations are probed, so that the plan starts
    // from what stands there after the settling.
    if (auto settled = settle_target_folder(connection, target, backups); !settled) return fail(settled.error());

    // Taken once, so that all items touched by this run get the same deployed_at.
    const RunValues run = take_run_values();
    auto manifest = load_manifest(target_path, target.id);
    if (!manifest) return fail(manifest.error());
    const RunSubject subject{
        std::string(subject_id), mode,
        (mode == DeploymentMode::LoadoutSync ? "Synced Loadout to " : "Deployed 1 Skill to ") + target.name};
    RunPlanner planner(target, backups, run, subject, owner);
    if (sync) {
        // The views point into `skills`, which outlives the set.
        std::set<std::string_view> slugs;
        for (const SkillRecord& skill : skills) slugs.insert(skill.slug);
        // Has to happen before RunItems is built below, since its index would not follow changes
        // made to the list from outside.
        for (const ManifestItem& item :
             take_owner_off(*manifest, owner, [&](std::string_view slug) { return !slugs.contains(slug); })) {
            planner.release(item);
        }
    }

    const DeploymentItemAction placed =
        target.deploy_strategy == DeployStrategy::Copy ? DeploymentItemAction::Copied : DeploymentItemAction::Symlinked;
    RunItems run_items(manifest->items);
    for (const SkillRecord& skill : skills) {
        const fs::path destination = target_path / skill.slug;
        // Looked up anew for each skill, because the upsert of the one before may have moved
        // items; the position holds only until this skill's own upsert.
        const auto existing = run_items.find(skill);
        // A matching checksum alone is not enough: if the skill's place has been emptied by hand,
        // it is placed again. What stands there is not compared with the library.
        const bool up_to_date =
            existing && manifest->items[*existing].checksum == skill.checksum && stands_at(destination);
        if (!up_to_date) {
            // Checked while planning, so that a lost SKILL.md refuses the run before anything moves.
            const fs::path source = services::vault::skill_folder(vault, skill);
            if (!path_exists(source / "SKILL.md")) return fail(AppError::not_skill(skill.vault_path));
            planner.place(skill, source, placed);
        }
        // Done for up-to-date skills too: their files are left alone, but the item gets the new
        // run time and `owner` joins its owners.
        run_items.upsert(existing, skill, destination, run.time, owner);
    }
    return carry_out_run(connection, target, backups, *manifest, run, subject, planner.take());
}

}  // namespace dornavelt::services::deployments
