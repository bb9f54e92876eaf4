#include "services/deployments/states.hpp"

#include <algorithm>
#include <optional>

#include "services/database/skills.hpp"
#include "services/deployments/manifest.hpp"
#include "services/deployments/probe.hpp"
#include "services/deployments/vault_guard.hpp"
#include "services/targets/targets.hpp"
#include "util/parallel.hpp"
#include "util/paths.hpp"

namespace dornavelt::services::deployments {
namespace fs = std::filesystem;
namespace {

DeploymentStateStatus status_of(const ManifestItem* item, bool occupied, std::string_view checksum) {
    if (!item) return occupied ? DeploymentStateStatus::Conflict : DeploymentStateStatus::NotDeployed;
    if (!occupied) return DeploymentStateStatus::Missing;
    return item->checksum == checksum ? DeploymentStateStatus::Deployed : DeploymentStateStatus::Stale;
}

// A target folder with what every state in it shares: its entries' probe and the text its entries' paths begin with.
struct TargetFolder {
    explicit TargetFolder(const fs::path& path) : folder(path), probe(folder), prefix(path_to_text(folder / "")) {}

    // path_to_text(folder / slug), which for a slug that is a plain name is the prefix and the slug.
    std::string place_text(const std::string& slug) const {
        return is_safe_slug(slug) ? prefix + slug : path_to_text(folder / slug);
    }

    fs::path folder;
    FolderProbe probe;
    std::string prefix;
};

// Fills the state of a skill in a target. The item's texts are moved out when this is the last state that uses it.
void fill_state(DeploymentState& state, const TargetRecord& target, const TargetFolder& folder, ManifestItem* item,
                bool last_use, const SkillRecord& skill) {
    const auto take = [last_use](std::string& text) { return last_use ? std::move(text) : text; };
    state.skill_id = skill.id;
    state.slug = skill.slug;
    state.target_id = target.id;
    state.target_name = target.name;
    state.agent_id = target.agent_id;
    state.target_path = folder.place_text(skill.slug);
    state.current_checksum = skill.checksum;
    state.status = status_of(item, folder.probe.stands(skill.slug), skill.checksum);
    if (item) {
        state.deployed_checksum = take(item->checksum);
        state.updated_at = take(item->deployed_at);
        for (ManifestOwner& owner : item->owners) {
            (owner.kind == ManifestOwnerKind::Skill ? state.owner_skill_ids : state.owner_loadout_ids)
                .push_back(take(owner.id));
        }
    }
}

// The states of every skill in one target, in the skills' order, written from `states` on.
void fill_target_states(DeploymentState* states, const TargetRecord& target, const std::vector<SkillRecord>& skills,
                        DeploymentManifest manifest) {
    const ManifestItemIndex index(manifest.items);
    std::vector<std::optional<size_t>> found;
    found.reserve(skills.size());
    std::vector<size_t> uses(manifest.items.size());
    for (const SkillRecord& skill : skills) {
        found.push_back(index.find(skill.id, skill.slug));
        if (found.back()) ++uses[*found.back()];
    }
    const TargetFolder folder(target.folder);
    for (size_t i = 0; i < skills.size(); ++i) {
        ManifestItem* item = found[i] ? &manifest.items[*found[i]] : nullptr;
        fill_state(states[i], target, folder, item, item && --uses[*found[i]] == 0, skills[i]);
    }
}

// The saved targets outside the Vault, all of them or those of `wanted`, in the targets' order.
Result<std::vector<TargetRecord>> listed_targets(database::Connection& connection, const std::filesystem::path& vault,
                                                 const std::vector<std::string>* wanted) {
    auto saved = targets::list_targets(connection);
    if (!saved) return fail(saved.error());
    std::vector<TargetRecord> listed;
    for (TargetRecord& target : *saved) {
        // Every target's place is checked, wanted or not, so the listing fails where the full one fails.
        auto inside = target_path_is_inside_vault(target.path, vault);
        if (!inside) return fail(inside.error());
        if (*inside) continue;
        if (wanted && std::find(wanted->begin(), wanted->end(), target.id) == wanted->end()) continue;
        listed.push_back(std::move(target));
    }
    return listed;
}

DeploymentManifest manifest_or_fresh(const TargetRecord& target) {
    auto manifest = load_manifest(target.folder, target.id);
    return manifest ? std::move(*manifest) : fresh_manifest(target.id);
}

}  // namespace

Result<std::vector<DeploymentState>> list_deployment_states(database::Connection& connection,
                                                            const std::filesystem::path& vault) {
    auto skills = database::list_skills(connection);
    if (!skills) return fail(skills.error());
    auto listed = listed_targets(connection, vault, nullptr);
    if (!listed) return fail(listed.error());
    // Targets are independent folders, so they are read side by side, each into its own stretch of the answer.
    std::vector<DeploymentState> states(listed->size() * skills->size());
    run_in_parallel(listed->size(), [&](size_t i) {
        const TargetRecord& target = (*listed)[i];
        fill_target_states(states.data() + i * skills->size(), target, *skills, manifest_or_fresh(target));
    });
    return states;
}

Result<DeploymentStatuses> list_deployment_statuses_of(database::Connection& connection,
                                                       const std::filesystem::path& vault,
                                                       const std::vector<std::string>& target_ids) {
    auto skills = database::list_skill_keys(connection);
    if (!skills) return fail(skills.error());
    auto listed = listed_targets(connection, vault, &target_ids);
    if (!listed) return fail(listed.error());
    DeploymentStatuses statuses;
    statuses.skill_ids.reserve(skills->size());
    for (const database::SkillKeys& skill : *skills) statuses.skill_ids.push_back(skill.id);
    statuses.targets.resize(listed->size());
    run_in_parallel(listed->size(), [&](size_t i) {
        const TargetRecord& target = (*listed)[i];
        const DeploymentManifest manifest = manifest_or_fresh(target);
        const ManifestItemIndex index(manifest.items);
        const FolderProbe probe(target.folder);
        TargetStatuses& on_target = statuses.targets[i];
        on_target.target_id = target.id;
        on_target.statuses.reserve(skills->size());
        for (const database::SkillKeys& skill : *skills) {
            const auto found = index.find(skill.id, skill.slug);
            on_target.statuses.push_back(
                status_of(found ? &manifest.items[*found] : nullptr, probe.stands(skill.slug), skill.checksum));
        }
    });
    return statuses;
}

}  // namespace dornavelt::services::deployments
