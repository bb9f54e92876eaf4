/*
 * Takes skills, loadouts or everything out of a target folder by way of one shared run. The entry
 * points look up their records first, then hand that run a callback that edits the loaded manifest
 * in memory and returns the items it released. The run checks and settles the target, loads the
 * manifest, calls the callback, saves the manifest and records the result in the history. An error
 * at any step ends the run there, so the order of the steps decides what a failed run has already
 * changed. Syncing a loadout to an agent shares only the lookup of the primary target and goes on
 * to the deploy code.
 */
#include "services/deployments/undeploy.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "services/database/skills.hpp"
#include "services/deployments/deploy.hpp"
#include "services/deployments/history_rows.hpp"
#include "services/deployments/interrupted_work.hpp"
#include "services/deployments/manifest.hpp"
#include "services/deployments/primary_target.hpp"
#include "services/deployments/probe.hpp"
#include "services/deployments/release.hpp"
#include "services/deployments/run_values.hpp"
#include "services/deployments/vault_guard.hpp"
#include "services/loadouts/loadouts.hpp"
#include "services/targets/targets.hpp"

namespace dornavelt::services::deployments {
namespace fs = std::filesystem;
namespace {

// Takes items out of the manifest in memory and returns them as released items.
using Release =
    std::function<Result<std::vector<DeploymentItem>>(DeploymentManifest&, const fs::path& target_path, int64_t stamp)>;

Result<DeploymentResult> removal_run(database::Connection& connection, const TargetRecord& target,
                                     std::string subject_id, std::string message, const std::filesystem::path& vault,
                                     const fs::path& backups, const Release& release) {
    // The guard comes before anything that touches the disk, so a refused target leaves no backup
    // folder behind and its manifest is not even read.
    if (auto guarded = refuse_program_folder_target(target.path, vault); !guarded) return fail(guarded.error());
    std::error_code ec;
    fs::create_directories(backups, ec);
    if (ec) return fail(AppError::io(ec.value()));
    const fs::path& target_path = target.folder;
    // Settling must precede loading: the manifest is read once, edited in memory and written back
    // whole, so it has to be read as settling left it.
    if (auto settled = settle_target_folder(connection, target_path); !settled) return fail(settled.error());

    // Taken once for the whole run, so the manifest's update time and the history row's creation
    // time are equal, and each item is released under the same stamp.
    const RunValues run = take_run_values();
    auto manifest = load_manifest(target_path, target.id);
    if (!manifest) return fail(manifest.error());
    // An error here returns before the manifest is saved, so the callback's edits in memory are
    // dropped with it.
    auto released = release(*manifest, target_path, run.stamp);
    if (!released) return fail(released.error());
    manifest->version = kManifestVersion;
    manifest->target_id = target.id;
    manifest->updated_at = run.time;
    if (path_exists(target_path)) {
        if (auto saved = save_manifest(target_path, *manifest); !saved) return fail(saved.error());
    }

    DeploymentResult result;
    result.id = run.id;
    result.target_id = target.id;
    result.target_name = target.name;
    result.agent_id = target.agent_id;
    result.subject_id = std::move(subject_id);
    // Skill, loadout and agent removals are all recorded with this mode; the subject id and the
    // message tell them apart.
    result.mode = DeploymentMode::Clear;
    result.status = DeploymentStatus::Success;
    result.message = std::move(message);
    result.items = std::move(*released);
    result.created_at = run.time;
    // Recorded last, because the row says Success: a failed release or save must not leave one.
    if (auto recorded = record_deployment(connection, result); !recorded) return fail(recorded.error());
    return result;
}

Release release_owner(const TargetRecord& target, const fs::path& backups, ManifestOwner owner,
                      std::optional<std::string> slug_filter) {
    // The target and the backup path are held by reference, so the callback must not outlive them;
    // the owner and the slug are moved in, since callers pass temporaries.
    return [&target, &backups, owner = std::move(owner), slug_filter = std::move(slug_filter)](
               DeploymentManifest& manifest, const fs::path& target_path, int64_t stamp) {
        return remove_owner_from_manifest(manifest, target.id, target_path, backups, stamp, owner, slug_filter);
    };
}

// A loadout deleted since it placed the skill can never take it back, so undeploying the skill takes that owner off.
Result<void> drop_deleted_loadout_owners(database::Connection& connection, DeploymentManifest& manifest,
                                         std::string_view slug) {
    auto loadouts = loadouts::list_loadouts(connection);
    if (!loadouts) return fail(loadouts.error());
    // Skill owners never match, whatever their id. With owners skill S, saved loadout A and
    // deleted loadout B, only B matches.
    const auto deleted = [&](const ManifestOwner& owner) {
        return owner.kind == ManifestOwnerKind::Loadout &&
               std::ranges::none_of(*loadouts, [&](const LoadoutRecord& loadout) { return loadout.id == owner.id; });
    };
    for (ManifestItem& item : manifest.items) {
        // Only the owner list shrinks here. An item left with no owners stays in the manifest, for
        // the release step that follows to deal with.
        if (item.slug == slug) std::erase_if(item.owners, deleted);
    }
    return {};
}

std::string in_quotes(std::string_view name) { return "\"" + std::string(name) + "\""; }

}  // namespace

Result<DeploymentResult> undeploy_skill_from_target(database::Connection& connection, std::string_view skill_id,
                                                    const TargetRecord& target, const std::filesystem::path& vault,
                                                    const fs::path& backups) {
    auto skill = database::require_skill(connection, skill_id);
    if (!skill) return fail(skill.error());
    const Release release_skill = [&](DeploymentManifest& manifest, const fs::path& target_path, int64_t stamp)
        -> Result<std::vector<DeploymentItem>> {
        // This has to run before the skill's own owner is taken off: a deleted loadout still
        // listed at that point would count as an owner and hold the item in place.
        if (auto dropped = drop_deleted_loadout_owners(connection, manifest, skill->slug); !dropped) {
            return fail(dropped.error());
        }
        // Two keys are needed: the id names the owner to take off, the slug limits that to this
        // skill's item.
        return release_owner(target, backups, {ManifestOwnerKind::Skill, skill->id}, skill->slug)(manifest, target_path,
                                                                                                  stamp);
    };
    return removal_run(connection, target, skill->id, "Removed skill " + in_quotes(skill->name) + " from " + target.name,
                       vault, backups, release_skill);
}

Result<DeploymentResult> undeploy_skill_from_target_by_id(database::Connection& connection, std::string_view skill_id,
                                                          std::string_view target_id, const std::filesystem::path& vault,
                                                          const fs::path& backups) {
    // If both ids are unknown, the caller gets the target's error, as the skill is looked up only
    // in the call below.
    auto target = targets::require_target_by_id(connection, target_id);
    if (!target) return fail(target.error());
    return undeploy_skill_from_target(connection, skill_id, *target, vault, backups);
}

Result<DeploymentResult> undeploy_loadout_from_target(database::Connection& connection, std::string_view loadout_id,
                                                      std::string_view target_id, const std::filesystem::path& vault,
                                                      const fs::path& backups) {
    // The loadout must still be saved, as the message needs its name. Owners left by a deleted
    // loadout come off when the skill is undeployed or the agent cleared.
    auto detail = loadouts::get_loadout_detail(connection, loadout_id);
    if (!detail) return fail(detail.error());
    auto target = targets::require_target_by_id(connection, target_id);
    if (!target) return fail(target.error());
    // No slug filter is given, so the owner is taken off whichever items carry it, including
    // skills the loadout no longer lists.
    return removal_run(
        connection, *target, std::string(loadout_id),
        "Removed loadout " + in_quotes(detail->loadout.name) + " from " + target->name, vault, backups,
        release_owner(*target, backups, {ManifestOwnerKind::Loadout, std::string(loadout_id)}, std::nullopt));
}

Result<DeploymentResult> clear_agent_deployment(database::Connection& connection, AgentId agent, const fs::path& home,
                                                const std::filesystem::path& vault, const fs::path& backups) {
    auto target = primary_target_for_agent(connection, agent, home);
    if (!target) return fail(target.error());
    const Release release_all = [&](DeploymentManifest& manifest, const fs::path& target_path,
                                    int64_t stamp) -> Result<std::vector<DeploymentItem>> {
        std::vector<DeploymentItem> released;
        // Owners are not looked at here. The list is emptied only after the loop, since erasing
        // while iterating would invalidate the iteration; an empty manifest gives an empty result
        // that is still recorded.
        for (const ManifestItem& item : manifest.items) {
            auto done = release_item(item, target->id, target_path, backups, stamp);
            if (!done) return fail(done.error());
            released.push_back(std::move(*done));
        }
        manifest.items.clear();
        return released;
    };
    // No single skill or loadout is the subject, so the agent's database name stands in as subject
    // id.
    return removal_run(connection, *target, std::string(as_db_str(target->agent_id)),
                       "Cleared Dornavelt deployment from " + target->name, vault, backups, release_all);
}

Result<DeploymentResult> sync_loadout_to_agent(database::Connection& connection, std::string_view loadout_id,
                                               AgentId agent, const fs::path& home, const std::filesystem::path& vault,
                                               const fs::path& backups) {
    auto target = primary_target_for_agent(connection, agent, home);
    if (!target) return fail(target.error());
    // Only the id is passed on, so the sync works from the target's id and not from the record
    // found here.
    return sync_loadout_to_target(connection, loadout_id, target->id, vault, backups);
}

}  // namespace dornavelt::services::deployments
