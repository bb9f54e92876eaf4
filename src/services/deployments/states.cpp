#include "services/deployments/states.hpp"

#include <algorithm>

#include "services/database/skills.hpp"
#include "services/deployments/placement_proofs.hpp"
#include "services/deployments/probe.hpp"
#include "services/deployments/vault_guard.hpp"
#include "services/targets/targets.hpp"
#include "util/json_forms.hpp"
#include "util/parallel.hpp"
#include "util/paths.hpp"

namespace dornavelt::services::deployments {
namespace {

// The skill's item in the target, by its index in the manifest's digest.
using SkillItem = std::optional<size_t>;

DeploymentStateStatus status_of(const TargetReading& reading, size_t skill, std::string_view checksum) {
    const SkillItem& item = reading.skill_items[skill];
    const bool occupied = reading.occupied[skill];
    if (!item) return occupied ? DeploymentStateStatus::Conflict : DeploymentStateStatus::NotDeployed;
    if (!occupied) return DeploymentStateStatus::Missing;
    return reading.manifest->checksum(*item) == checksum ? DeploymentStateStatus::Deployed
                                                         : DeploymentStateStatus::Stale;
}

// The skill's item and whether something stands at the skill's place. An item counts only when the manifest is the
// target's and its proof stands (or its placement is gone); the place is looked at once.
std::pair<SkillItem, bool> item_and_place(const ManifestDigest& manifest, const ManifestItemIndex& index,
                                          const TargetProofs& proofs, const FolderProbe& probe,
                                          const database::SkillKeys& skill) {
    SkillItem item = index.find(skill.id, skill.slug);
    const std::optional<ProofView> proof = item ? proofs.find(manifest.slug(*item)) : std::nullopt;
    if (!proof) return {std::nullopt, probe.stands(skill.slug)};
    const bool at_own_place = manifest.slug(*item) == skill.slug;
    const std::string moved_place = at_own_place ? std::string() : std::string(manifest.slug(*item));
    const std::string& place = at_own_place ? skill.slug : moved_place;
    const std::optional<EntryLook> look = probe.look(place);
    const bool occupied = at_own_place ? look.has_value() : probe.stands(skill.slug);
    if (look && !proof_matches(*proof, *look)) return {std::nullopt, occupied};
    return {item, occupied};
}

// The target's manifest, and for each skill its item and what stands at its place.
TargetReading read_target(TargetRecord target, const std::vector<database::SkillKeys>& skills,
                          ManifestCache& manifests, const TargetProofs& proofs) {
    std::shared_ptr<const ManifestDigest> manifest = manifests.digest(target.folder);
    // A manifest that names another target claims nothing.
    const size_t items = manifest->names_target(target.id) ? manifest->size() : 0;
    const ManifestItemIndex index(
        items, [&](size_t i) { return manifest->skill_id(i); }, [&](size_t i) { return manifest->slug(i); });
    TargetReading reading{std::move(target), manifest, {}, {}};
    const FolderProbe probe(reading.target.folder);
    reading.skill_items.reserve(skills.size());
    reading.occupied.reserve(skills.size());
    for (const database::SkillKeys& skill : skills) {
        const auto [item, occupied] = item_and_place(*manifest, index, proofs, probe, skill);
        reading.skill_items.push_back(item);
        reading.occupied.push_back(occupied);
    }
    return reading;
}

// Reads every target side by side: they are independent folders. Their proofs are read first, on this thread, which
// holds the connection.
Result<std::vector<TargetReading>> read_targets(database::Connection& connection, std::vector<TargetRecord> targets,
                                                const std::vector<database::SkillKeys>& skills,
                                                ManifestCache& manifests, ParallelHelpers& helpers) {
    std::vector<TargetProofs> proofs;
    proofs.reserve(targets.size());
    for (const TargetRecord& target : targets) {
        auto read = read_placement_proofs(connection, target.id);
        if (!read) return fail(read.error());
        proofs.push_back(std::move(*read));
    }
    std::vector<TargetReading> readings(targets.size());
    helpers.run_in_parallel(targets.size(), [&](size_t i) {
        readings[i] = read_target(std::move(targets[i]), skills, manifests, proofs[i]);
    });
    return readings;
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

// Assigning into the strings already there keeps their room, so a record reused from state to state seldom allocates;
// `room` likewise serves every item.
void assign_owner_ids(std::vector<std::string>& ids, const ManifestDigest& manifest, const SkillItem& item,
                      ManifestOwnerKind kind, std::vector<std::string_view>& room) {
    room.clear();
    if (item) manifest.owner_ids(*item, kind, room);
    ids.resize(room.size());
    for (size_t i = 0; i < room.size(); ++i) ids[i].assign(room[i]);
}

void assign_optional(std::optional<std::string>& text, std::optional<std::string_view> value) {
    if (!value) {
        text.reset();
    } else if (text) {
        text->assign(*value);
    } else {
        text.emplace(*value);
    }
}

// The state of one skill in one target, written over the record of the state before; `owners` is room for the item's
// owner ids.
void fill_state(DeploymentState& state, const TargetReading& reading, std::string_view prefix,
                const database::SkillKeys& skill, size_t index, std::vector<std::string_view>& owners) {
    const TargetRecord& target = reading.target;
    const ManifestDigest& manifest = *reading.manifest;
    const SkillItem& item = reading.skill_items[index];
    state.skill_id = skill.id;
    state.slug = skill.slug;
    state.target_id = target.id;
    state.target_name = target.name;
    state.agent_id = target.agent_id;
    // path_to_text(folder / slug), which for a slug that is a plain name is the prefix and the slug.
    if (is_safe_slug(skill.slug)) {
        state.target_path.assign(prefix).append(skill.slug);
    } else {
        state.target_path = path_to_text(target.folder / skill.slug);
    }
    state.current_checksum = skill.checksum;
    state.status = status_of(reading, index, skill.checksum);
    assign_optional(state.deployed_checksum, item ? std::optional(manifest.checksum(*item)) : std::nullopt);
    assign_optional(state.updated_at, item ? std::optional(manifest.deployed_at(*item)) : std::nullopt);
    assign_owner_ids(state.owner_skill_ids, manifest, item, ManifestOwnerKind::Skill, owners);
    assign_owner_ids(state.owner_loadout_ids, manifest, item, ManifestOwnerKind::Loadout, owners);
}

}  // namespace

Result<DeploymentStateListing> list_deployment_states(database::Connection& connection,
                                                      const std::filesystem::path& vault, ManifestCache& manifests,
                                                      ParallelHelpers& helpers) {
    auto skills = database::list_skill_keys(connection);
    if (!skills) return fail(skills.error());
    auto listed = listed_targets(connection, vault, nullptr);
    if (!listed) return fail(listed.error());
    std::vector<std::filesystem::path> folders;
    for (const TargetRecord& target : *listed) folders.push_back(target.folder);
    manifests.keep_only(folders);
    auto targets = read_targets(connection, std::move(*listed), *skills, manifests, helpers);
    if (!targets) return fail(targets.error());
    return DeploymentStateListing{std::move(*skills), std::move(*targets)};
}

void write_value(JsonWriter& w, const DeploymentStateListing& listing) {
    DeploymentState state;
    std::vector<std::string_view> owners;
    w.begin_array();
    const size_t start = w.text().size();
    for (size_t t = 0; t < listing.targets.size(); ++t) {
        const TargetReading& reading = listing.targets[t];
        const std::string prefix = path_to_text(reading.target.folder / "");
        for (size_t i = 0; i < listing.skills.size(); ++i) {
            fill_state(state, reading, prefix, listing.skills[i], i, owners);
            dornavelt::write_value(w, state);
        }
        if (t == 0) {
            // Every target lists the same skills, so each other one takes about the room the first took (an eighth
            // more for longer paths and more owners). Sized once, the answer is not copied as it grows.
            const size_t others = (w.text().size() - start) * (listing.targets.size() - 1);
            w.reserve(others + others / 8);
        }
    }
    w.end_array();
}

Result<DeploymentStatuses> list_deployment_statuses_of(database::Connection& connection,
                                                       const std::filesystem::path& vault, ManifestCache& manifests,
                                                       const std::vector<std::string>& target_ids,
                                                       ParallelHelpers& helpers) {
    auto skills = database::list_skill_keys(connection);
    if (!skills) return fail(skills.error());
    auto listed = listed_targets(connection, vault, &target_ids);
    if (!listed) return fail(listed.error());
    DeploymentStatuses statuses;
    statuses.skill_ids.reserve(skills->size());
    for (const database::SkillKeys& skill : *skills) statuses.skill_ids.push_back(skill.id);
    auto readings = read_targets(connection, std::move(*listed), *skills, manifests, helpers);
    if (!readings) return fail(readings.error());
    for (const TargetReading& reading : *readings) {
        TargetStatuses& on_target = statuses.targets.emplace_back();
        on_target.target_id = reading.target.id;
        on_target.statuses.reserve(skills->size());
        for (size_t i = 0; i < skills->size(); ++i) {
            on_target.statuses.push_back(status_of(reading, i, (*skills)[i].checksum));
        }
    }
    return statuses;
}

}  // namespace dornavelt::services::deployments
