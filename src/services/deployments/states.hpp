#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "models/deployment.hpp"
#include "services/database/sqlite.hpp"

namespace dornavelt::services::deployments {

// One state per saved target outside the Vault and per library skill, target by target in the targets' order, skills
// in the library's order. The status comes from the target's manifest and from what stands at the skill's place; a
// manifest that cannot be read counts as empty. Changes nothing.
Result<std::vector<DeploymentState>> list_deployment_states(database::Connection& connection,
                                                            const std::filesystem::path& vault);
// The statuses alone of that listing for the targets named, failing wherever the full listing fails: every skill's id
// once, in no set order, and for each target listed, in the targets' order, its id and one status per skill.
struct TargetStatuses {
    std::string target_id;
    std::vector<DeploymentStateStatus> statuses;
};
struct DeploymentStatuses {
    std::vector<std::string> skill_ids;
    std::vector<TargetStatuses> targets;
};
Result<DeploymentStatuses> list_deployment_statuses_of(database::Connection& connection,
                                                       const std::filesystem::path& vault,
                                                       const std::vector<std::string>& target_ids);

}  // namespace dornavelt::services::deployments
