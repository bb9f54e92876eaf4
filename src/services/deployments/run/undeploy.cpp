/*
 * Takes a skill, a loadout or everything off a target. The entry points differ only in the Release
 * they build, a function that takes items out of the manifest in memory, and in the subject and
 * message of the run. removal_run does the rest in a fixed order: it guards the target, settles
 * earlier work, reads manifest and proofs, plans a step for each released item and carries the
 * plan out.
 */
#include "services/deployments/run/run.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "services/database/skills.hpp"
#include "services/deployments/manifest.hpp"
#include "services/deployments/placement_proofs.hpp"
#include "services/deployments/primary_target.hpp"
#include "services/deployments/run/release.hpp"
#include "services/deployments/run/settle_target.hpp"
#include "services/deployments/run/steps.hpp"
#include "services/deployments/run/values.hpp"
#include "services/deployments/vault_guard.hpp"
#include "services/loadouts/loadouts.hpp"
#include "services/targets/targets.hpp"

namespace dornavelt::services::deployments {
namespace fs = std::filesystem;
namespace {

// Takes the items the run lets go of out of the manifest, in memory.
using Release = std::function<std::vector<ManifestItem>(DeploymentManifest&)>;

// A failure before carry_out_run returns with the release's changes lost, because until then they
// exist only in the loaded manifest.
Result<DeploymentResult> removal_run(database::Connection& connection, const TargetRecord& target,
                                     std::string subject_id, std::string message, const std::filesystem::path& vault,
                                     const fs::path& backups, const Release& release) {
    // Comes first, before a folder is made or earlier work is settled for a target that is
    // refused.
    if (auto guarded = refuse_program_folder_target(target.path, vault); !guarded) return fail(guarded.error());
    std::error_code ec;
    fs::create_directories(backups, ec);
    if (ec) return fail(AppError::io(ec.value()));
    // Manifest, proofs and standings are read only after this, so the plan starts from what
    // settling left behind.
    if (auto settled = settle_target_folder(connection, target, backups); !settled) return fail(settled.error());

    const RunValues run = take_run_values();
    auto manifest = load_manifest(target.folder, target.id);
    if (!manifest) return fail(manifest.error());
    auto proofs = read_placement_proofs(connection, target.id);
    if (!proofs) return fail(proofs.error());
    // Judged while the manifest still holds its items: the loop below asks for the standing of
    // items that the release has already taken out.
    const ItemStandings standings = item_standings(*manifest, target.id, *proofs, FolderProbe(target.folder));
    const RunSubject subject{std::move(subject_id), DeploymentMode::Clear, std::move(message)};
    // The planner gets an empty owner, as this run only releases and places nothing.
    RunPlanner planner(target, backups, run, subject, {});
    // Only a placement that stands as its proof says moves; an unproven item leaves the manifest alone.
    for (const ManifestItem& item : release(*manifest)) planner.release(item, standings.stands(item.slug));
    // Follows the loop so that a released item without a proof still reaches the planner. It also
    // has to come before carry_out_run, which expects the manifest as the run leaves it.
    drop_unproven_items(*manifest, standings);
    return carry_out_run(connection, target, backups, *manifest, run, subject, planner.take(), *proofs);
}

// Owner and filter are moved into the returned function, which is called after this one has
// returned. Without a filter every slug qualifies; with one, the owner is taken off at that slug
// alone.
Release release_owner(ManifestOwner owner, std::optional<std::string> slug_filter) {
    return [owner = std::move(owner), slug_filter = std::move(slug_filter)](DeploymentManifest& manifest) {
        return take_owner_off(manifest, owner,
                              [&](std::string_view slug) { return !slug_filter || slug == *slug_filter; });
    };
}

// A loadout deleted since it placed the skill can never take it back, so undeploying the skill takes that owner off.
void drop_deleted_loadout_owners(const std::vector<LoadoutRecord>& loadouts, DeploymentManifest& manifest,
                                 std::string_view slug) {
    // Skill owners never count as deleted here. A loadout owner does when no listed loadout has
    // its id, so an empty list makes every loadout owner count as deleted.
    const auto deleted = [&](const ManifestOwner& owner) {
        return owner.kind == ManifestOwnerKind::Loadout &&
               std::ranges::none_of(loadouts, [&](const LoadoutRecord& loadout) { return loadout.id == owner.id; });
    };
    // Only owners are erased; an item left with none stays in the manifest until the release that
    // follows deals with it.
    for (ManifestItem& item : manifest.items) {
        if (item.slug == slug) std::erase_if(item.owners, deleted);
    }
}

std::string in_quotes(std::string_view name) { return "\"" + std::string(name) + "\""; }

}  // namespace

Result<DeploymentResult> undeploy_skill_from_target(database::Connection& connection, std::string_view skill_id,
                                                    const TargetRecord& target, const std::filesystem::path& vault,
                                                    const fs::path& backups) {
    auto skill = database::require_skill(connection, skill_id);
    if (!skill) return fail(skill.error());
    // Read before the run: the release itself works on the manifest in memory only.
    auto loadouts = loadouts::list_loadouts(connection);
    // Going on with an empty list after a failed read would strip live loadouts from the skill's
    // item.
    if (!loadouts) return fail(loadouts.error());
    const Release own_release = release_owner({ManifestOwnerKind::Skill, std::string(skill_id)}, skill->slug);
    // Holds references to locals of this function, which works because removal_run calls the
    // release before it returns.
    const Release release_skill = [&](DeploymentManifest& manifest) {
        // Done first, so that own_release sees only owners that can still act on the item.
        drop_deleted_loadout_owners(*loadouts, manifest, skill->slug);
        return own_release(manifest);
    };
    return removal_run(connection, target, skill->id, "Removed skill " + in_quotes(skill->name) + " from " + target.name,
                       vault, backups, release_skill);
}

Result<DeploymentResult> undeploy_skill_from_target_by_id(database::Connection& connection, std::string_view skill_id,
                                                          std::string_view target_id, const std::filesystem::path& vault,
                                                          const fs::path& backups) {
    auto target = targets::require_target_by_id(connection, target_id);
    if (!target) return fail(target.error());
    return undeploy_skill_from_target(connection, skill_id, *target, vault, backups);
}

Result<DeploymentResult> undeploy_loadout_from_target(database::Connection& connection, std::string_view loadout_id,
                                                      std::string_view target_id, const std::filesystem::path& vault,
                                                      const fs::path& backups) {
    // The detail supplies the name in the message, and a failed lookup ends the call before the
    // target is touched.
    auto detail = loadouts::get_loadout_detail(connection, loadout_id);
    if (!detail) return fail(detail.error());
    auto target = targets::require_target_by_id(connection, target_id);
    if (!target) return fail(target.error());
    // No slug filter: the loadout is taken off whichever items carry it as owner, whatever skills
    // it lists now.
    return removal_run(
        connection, *target, std::string(loadout_id),
        "Removed loadout " + in_quotes(detail->loadout.name) + " from " + target->name, vault, backups,
        release_owner({ManifestOwnerKind::Loadout, std::string(loadout_id)}, std::nullopt));
}

Result<DeploymentResult> clear_agent_deployment(database::Connection& connection, AgentId agent, const fs::path& home,
                                                const std::filesystem::path& vault, const fs::path& backups) {
    auto target = primary_target_for_agent(connection, agent, home);
    if (!target) return fail(target.error());
    // Owners are not consulted: the exchange hands over all items and leaves an empty list. Each
    // still needs its proof to stand before its folder is moved.
    const Release release_all = [](DeploymentManifest& manifest) { return std::exchange(manifest.items, {}); };
    // The run concerns no single skill or loadout, so the agent's stored text serves as its
    // subject id.
    return removal_run(connection, *target, std::string(as_db_str(target->agent_id)),
                       "Cleared Dornavelt deployment from " + target->name, vault, backups, release_all);
}

}  // namespace dornavelt::services::deployments
