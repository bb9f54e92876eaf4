/*
 * Turns ids into records and starts a deployment run with them. A single skill, a loadout for a
 * given target and a loadout for an agent all end in deploy_skills_to_target, which does the
 * planning and file work; what differs is the skill list, the owner written on the items and the
 * sync flag. A failed lookup returns before that call, so no folder has been created or moved by
 * then.
 */
#include "services/deployments/run/run.hpp"

#include <string>

#include "services/database/skills.hpp"
#include "services/deployments/primary_target.hpp"
#include "services/loadouts/loadouts.hpp"
#include "services/targets/targets.hpp"

namespace dornavelt::services::deployments {

Result<DeploymentResult> deploy_skill_to_target(database::Connection& connection, std::string_view skill_id,
                                                std::string_view target_id, const std::filesystem::path& vault,
                                                const std::filesystem::path& backups) {
    auto skill = database::require_skill(connection, skill_id);
    if (!skill) return fail(skill.error());
    auto target = targets::require_target_by_id(connection, target_id);
    if (!target) return fail(target.error());
    // The skill owns its own placement, so an item that a loadout also placed carries both owners
    // and stays until both are taken off.
    const ManifestOwner owner{ManifestOwnerKind::Skill, std::string(skill_id)};
    // With sync false, no other item loses an owner, and an empty skill list would be refused.
    return deploy_skills_to_target(connection, *target, {std::move(*skill)}, skill_id, DeploymentMode::Skill, owner,
                                   false, vault, backups);
}

Result<DeploymentResult> sync_loadout_to_target(database::Connection& connection, std::string_view loadout_id,
                                                std::string_view target_id, const std::filesystem::path& vault,
                                                const std::filesystem::path& backups) {
    auto detail = loadouts::get_loadout_detail(connection, loadout_id);
    if (!detail) return fail(detail.error());
    auto target = targets::require_target_by_id(connection, target_id);
    if (!target) return fail(target.error());
    std::vector<SkillRecord> members;
    members.reserve(detail->skills.size());
    // Only the skill record is taken from each entry; the detail is local and not read again.
    for (LoadoutSkill& member : detail->skills) members.push_back(std::move(member.skill));
    const ManifestOwner owner{ManifestOwnerKind::Loadout, std::string(loadout_id)};
    // With sync true, items whose slug is not among the members lose this loadout as owner: with
    // a, b and c placed and members a and c, b is released unless another owner holds it. An empty
    // loadout is accepted and so gives up all its items.
    return deploy_skills_to_target(connection, *target, members, loadout_id, DeploymentMode::LoadoutSync, owner, true,
                                   vault, backups);
}

Result<DeploymentResult> sync_loadout_to_agent(database::Connection& connection, std::string_view loadout_id,
                                               AgentId agent, const std::filesystem::path& home,
                                               const std::filesystem::path& vault,
                                               const std::filesystem::path& backups) {
    auto target = primary_target_for_agent(connection, agent, home);
    if (!target) return fail(target.error());
    // Only the id goes on; the target is looked up again by it.
    return sync_loadout_to_target(connection, loadout_id, target->id, vault, backups);
}

}  // namespace dornavelt::services::deployments
