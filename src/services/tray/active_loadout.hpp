#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "models/deployment.hpp"
#include "models/enums.hpp"
#include "services/database/sqlite.hpp"
#include "services/deployments/states.hpp"
#include "services/loadouts/loadouts.hpp"
#include "util/parallel.hpp"

namespace dornavelt::services::tray {

// Which loadout the tray shows as active on an agent's primary target.
struct ActiveLoadoutState {
    enum class Kind { None, Stale, Active };
    Kind kind = Kind::None;
    std::string loadout_id;  // Active only
    std::string loadout_name;

    static ActiveLoadoutState active(std::string id, std::string name) {
        return {Kind::Active, std::move(id), std::move(name)};
    }
    static ActiveLoadoutState stale() { return {Kind::Stale, {}, {}}; }

    bool operator==(const ActiveLoadoutState&) const = default;
};

// The loadout's name when Active, "None/Stale" or "None".
std::string active_label(const ActiveLoadoutState& state);

// The newest successful loadout sync of `agent` onto `target_id`, among the 100 newest history rows of any agent,
// whose loadout still exists, has members and has none of them deployed badly decides: Active when every member is
// deployed, Stale when one is stale, missing or in conflict; a sync with members merely not deployed decides nothing.
// Without a deciding row, the target is Stale when any skill on it is in a bad state, else None.
Result<ActiveLoadoutState> active_loadout_for_agent(database::Connection& connection, AgentId agent,
                                                    std::string_view target_id, const std::filesystem::path& vault,
                                                    deployments::ManifestCache& manifests, ParallelHelpers& helpers);

// What that decision reads, read once for every agent of one menu: the deployment statuses of the agents' targets, the
// 100 newest history rows, and the members of each loadout those rows name as the first row to ask for it found them
// (none when it could not be read).
struct ActiveLoadoutInputs {
    deployments::DeploymentStatuses states;
    std::vector<DeploymentHistoryRecord> history;
    std::map<std::string, std::optional<loadouts::LoadoutMembers>, std::less<>> members;
};
Result<ActiveLoadoutInputs> read_active_loadout_inputs(database::Connection& connection,
                                                       const std::filesystem::path& vault,
                                                       deployments::ManifestCache& manifests,
                                                       const std::vector<std::string>& target_ids,
                                                       ParallelHelpers& helpers);
// The same decision from inputs read before; the connection gives the loadouts of the history rows not read yet.
ActiveLoadoutState active_loadout_from(database::Connection& connection, AgentId agent, std::string_view target_id,
                                       ActiveLoadoutInputs& seen);

}  // namespace dornavelt::services::tray
