#include "services/deployments/states.hpp"

#include <algorithm>

#include "services/database/skills.hpp"
#include "services/deployments/manifest.hpp"
#include "services/deployments/probe.hpp"
#include "services/deployments/vault_guard.hpp"
#include "services/targets/targets.hpp"
#include "util/paths.hpp"

namespace dornavelt::services::deployments {
namespace fs = std::filesystem;
namespace {

DeploymentStateStatus status_of(const ManifestItem* item, bool occupied, const SkillRecord& skill) {
    if (!item) return occupied ? DeploymentStateStatus::Conflict : DeploymentStateStatus::NotDeployed;
    if (!occupied) return DeploymentStateStatus::Missing;
    return item->checksum == skill.checksum ? DeploymentStateStatus::Deployed : DeploymentStateStatus::Stale;
}

DeploymentState state_of(const TargetRecord& target, const fs::path& folder, const DeploymentManifest& manifest,
                         const ManifestItemIndex& items, const SkillRecord& skill) {
    const fs::path place = folder / skill.slug;
    const auto index = items.find(skill.id, skill.slug);
    const ManifestItem* item = index ? &manifest.items[*index] : nullptr;

    DeploymentState state;
    state.skill_id = skill.id;
    state.slug = skill.slug;
    state.target_id = target.id;
    state.target_name = target.name;
    state.agent_id = target.agent_id;
    state.target_path = path_to_text(place);
    state.current_checksum = skill.checksum;
    state.status = status_of(item, stands_at(place), skill);
    if (item) {
        state.deployed_checksum = item->checksum;
        state.updated_at = item->deployed_at;
        for (const ManifestOwner& owner : item->owners) {
            (owner.kind == ManifestOwnerKind::Skill ? state.owner_skill_ids : state.owner_loadout_ids)
                .push_back(owner.id);
        }
    }
    return state;
}

Result<std::vector<DeploymentState>> states_of(database::Connection& connection, const std::filesystem::path& vault,
                                               const std::vector<std::string>* wanted) {
    auto skills = database::list_skills(connection);
    if (!skills) return fail(skills.error());
    auto saved = targets::list_targets(connection);
    if (!saved) return fail(saved.error());

    std::vector<DeploymentState> states;
    states.reserve((wanted ? wanted->size() : saved->size()) * skills->size());
    for (const TargetRecord& target : *saved) {
        // Every target's place is checked, wanted or not, so the listing fails where the full one fails.
        auto inside = target_path_is_inside_vault(target.path, vault);
        if (!inside) return fail(inside.error());
        if (*inside) continue;
        if (wanted && std::find(wanted->begin(), wanted->end(), target.id) == wanted->end()) continue;
        auto manifest = load_manifest(target.path, target.id);
        const DeploymentManifest read = manifest ? std::move(*manifest) : fresh_manifest(target.id);
        const ManifestItemIndex items(read.items);
        const fs::path folder(target.path);
        for (const SkillRecord& skill : *skills) states.push_back(state_of(target, folder, read, items, skill));
    }
    return states;
}

}  // namespace

Result<std::vector<DeploymentState>> list_deployment_states(database::Connection& connection,
                                                            const std::filesystem::path& vault) {
    return states_of(connection, vault, nullptr);
}

Result<std::vector<DeploymentState>> list_deployment_states_of(database::Connection& connection,
                                                               const std::filesystem::path& vault,
                                                               const std::vector<std::string>& target_ids) {
    return states_of(connection, vault, &target_ids);
}

}  // namespace dornavelt::services::deployments
