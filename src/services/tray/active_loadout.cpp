/*
 * Decides which loadout counts as active for an agent on a target by holding past syncs against
 * the present deployment statuses. read_active_loadout_inputs fetches statuses and history, and
 * active_loadout_from then decides for one agent, adding loadout members to the shared inputs as
 * it needs them. A menu with several agents reads the inputs once and passes the same object to
 * each decision; active_loadout_for_agent does both steps for a single target.
 */
#include "services/tray/active_loadout.hpp"

#include <unordered_map>

#include "services/deployments/history.hpp"
#include "services/deployments/states.hpp"

namespace dornavelt::services::tray {

namespace {

// The limit applies before rows are filtered by agent, so 100 newer runs of other agents hide an
// older sync of this one.
constexpr int64_t kHistoryWindow = 100;

bool is_bad(DeploymentStateStatus status) {
    return status == DeploymentStateStatus::Stale || status == DeploymentStateStatus::Missing ||
           status == DeploymentStateStatus::Conflict;
}

}  // namespace

std::string active_label(const ActiveLoadoutState& state) {
    switch (state.kind) {
        case ActiveLoadoutState::Kind::Active: return state.loadout_name;
        case ActiveLoadoutState::Kind::Stale: return "None/Stale";
        case ActiveLoadoutState::Kind::None: break;
    }
    return "None";
}

Result<ActiveLoadoutState> active_loadout_for_agent(database::Connection& connection, AgentId agent,
                                                    std::string_view target_id, const std::filesystem::path& vault,
                                                    deployments::ManifestCache& manifests, ParallelHelpers& helpers) {
    auto seen = read_active_loadout_inputs(connection, vault, manifests, {std::string(target_id)}, helpers);
    if (!seen) return std::unexpected(std::move(seen.error()));
    return active_loadout_from(connection, agent, target_id, *seen);
}

Result<ActiveLoadoutInputs> read_active_loadout_inputs(database::Connection& connection,
                                                       const std::filesystem::path& vault,
                                                       deployments::ManifestCache& manifests,
                                                       const std::vector<std::string>& target_ids,
                                                       ParallelHelpers& helpers) {
    auto states = deployments::list_deployment_statuses_of(connection, vault, manifests, target_ids, helpers);
    if (!states) return std::unexpected(std::move(states.error()));
    auto rows = deployments::list_deployment_runs(connection, kHistoryWindow);
    if (!rows) return std::unexpected(std::move(rows.error()));
    // The members start empty and are filled by active_loadout_from.
    return ActiveLoadoutInputs{std::move(*states), std::move(*rows), {}};
}

ActiveLoadoutState active_loadout_from(database::Connection& connection, AgentId agent, std::string_view target_id,
                                       ActiveLoadoutInputs& seen) {
    // The keys are views of the ids in seen.states, which must stay unchanged while this map is in
    // use.
    std::unordered_map<std::string_view, DeploymentStateStatus> on_target;  // by skill id
    bool any_bad = false;
    for (const auto& listed : seen.states.targets) {
        if (listed.target_id != target_id) continue;
        for (size_t i = 0; i < listed.statuses.size(); ++i) {
            // The two lists run in parallel: statuses[i] belongs to skill_ids[i].
            on_target.emplace(seen.states.skill_ids[i], listed.statuses[i]);
            any_bad = any_bad || is_bad(listed.statuses[i]);
        }
    }

    for (const auto& row : seen.history) {
        if (row.agent_id != agent || row.target_id != target_id || row.mode != DeploymentMode::LoadoutSync ||
            row.status != DeploymentStatus::Success) {
            continue;
        }
        auto known = seen.members.find(row.subject_id);
        if (known == seen.members.end()) {
            auto read = loadouts::loadout_members(connection, row.subject_id);
            // A failed read is stored as an empty optional too, so a loadout is asked for once per
            // set of inputs, however many rows and agents name it. The failure itself is not
            // reported; its rows are skipped.
            known = seen.members.emplace(row.subject_id, read ? std::optional(std::move(*read)) : std::nullopt).first;
        }
        const std::optional<loadouts::LoadoutMembers>& detail = known->second;
        if (!detail || detail->skill_ids.empty()) continue;  // deleted or emptied since: the row says nothing now
        bool all_fine = true;
        bool some_bad = false;
        for (const std::string& skill_id : detail->skill_ids) {
            auto found = on_target.find(skill_id);
            // A member with no status on this target is not fine, but not bad either.
            bool fine = found != on_target.end() && found->second == DeploymentStateStatus::Deployed;
            all_fine = all_fine && fine;
            some_bad = some_bad || (found != on_target.end() && is_bad(found->second));
        }
        // With members A and B: both deployed gives Active; A deployed and B in conflict gives
        // Stale; A deployed and B without a status gives neither, and the next older row is tried.
        if (all_fine) return ActiveLoadoutState::active(detail->loadout.id, detail->loadout.name);
        if (some_bad) return ActiveLoadoutState::stale();
    }
    // Here any skill on the target counts, whether or not a loadout contains it.
    return any_bad ? ActiveLoadoutState::stale() : ActiveLoadoutState{};
}

}  // namespace dornavelt::services::tray
